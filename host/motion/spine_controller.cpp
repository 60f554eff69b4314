/*
 * Drives one skeleton for scripts and makes the copies of track entries and events that they
 * receive. init picks the skeleton object, remembers its rig and renderer, creates a property
 * block and subscribes two listeners that forward to the script callbacks; later calls work on
 * what it found. Playing goes ahead only while the rig still has the instance that init subscribed
 * to, so init has to run again after the data is replaced. Grey and tint values gather in the one
 * property block, which is pushed to the renderer after a change. The UI controller is simpler and
 * swaps the material of its graphic.
 */
#include "host/motion/spine_controller.h"

#include "engine/assets/asset_system.h"
#include "engine/core/game_object.h"
#include "engine/core/registry.h"
#include "engine/log.h"
#include "engine/render/particle_system.h"
#include "engine/render/trail_renderer.h"
#include "script/lua_api.h"

namespace host {

// The texts are the names under which the type system knows the two material references. They
// match the names that scripts use, here and for the UI controller below.
VANTROK_REGISTER_TYPE(SpineController) {
    type.Field("originalMaterial", &SpineController::originalMaterial)
        .Field("grayMaterial", &SpineController::grayMaterial);
}

VANTROK_REGISTER_TYPE(SpineUIController) {
    type.Field("originalMaterial", &SpineUIController::originalMaterial)
        .Field("grayMaterial", &SpineUIController::grayMaterial);
}

namespace {

// A receiver's error is the script's: logged, and the skeleton's frame goes on.
template <class... A>
void CallReceiver(const script::LuaFunction& receiver, const char* what, const A&... args) {
    try {
        receiver.Call(args...);
    } catch (const script::LuaException& error) {
        engine::Log::Error("Failed to call the skeleton's {} receiver: {}\n{}", what,
                           error.Message(), error.Traceback());
    }
}

} // namespace

// Reads the entry once and keeps no link to it, so the result stays usable after the track is
// cleared. A field added to the struct has to be filled here too, or scripts see its default.
std::shared_ptr<TrackPlayInfo> TrackPlayInfo::Of(const skeleton::TrackPlay& entry) {
    auto info = std::make_shared<TrackPlayInfo>();
    info->trackIndex = entry.trackIndex();
    info->animationName = entry.animation().name;
    info->loop = entry.loop;
    info->trackTime = entry.trackTime();
    info->animationTime = entry.animationTime();
    info->duration = entry.duration();
    info->delay = entry.delay();
    info->timeScale = entry.timeScale;
    info->mixDuration = entry.mixDuration();
    info->mixTime = entry.mixTime();
    return info;
}

// The texts are copied along with the numbers, so the result does not depend on how long the fired
// event lives.
std::shared_ptr<SkeletonEventInfo> SkeletonEventInfo::Of(const skeleton::FiredEvent& event) {
    auto info = std::make_shared<SkeletonEventInfo>();
    info->name = event.name();
    info->intValue = event.intValue();
    info->floatValue = event.floatValue();
    info->stringValue = event.stringValue();
    info->time = event.time();
    return info;
}

// May be called again. Each call starts with an empty property block, so colours and a grey phase
// written earlier are no longer in it, and the next ApplyOverrides pushes a block without them.
void SpineController::init() {
    m_mpb = std::make_unique<engine::MaterialPropertyBlock>();
    // The skeleton object: this one when it has no children, else its first child, unless that
    // child is the runtime's bone root.
    engine::Transform* own = transform();
    engine::Transform* chosen = own;
    // Only the first child counts. With children "body" and "fx_dust" the choice is "body"; when
    // the bone root comes first, the choice stays with this object, even if other children follow.
    if (own->childCount() > 0) {
        engine::Transform* first = own->GetChild(0);
        if (first->gameObject()->GetName() != skeleton::SkeletonRig::kBoneRootName) {
            chosen = first;
        }
    }
    m_spineObj = chosen;
    m_rig = chosen->gameObject()->GetComponent<skeleton::SkeletonRig>();
    m_renderer = chosen->gameObject()->GetComponent<engine::MeshRenderer>();
    // Runs before the early returns, so a call that finds no rig or no data also leaves the ids at
    // 0 and subscribed() gives false.
    Unsubscribe();
    if (!m_rig) {
        return;
    }
    skeleton::RigInstance* rig = m_rig->instance();
    // A rig without an instance leaves the controller partly working: setPause and setAlpha still
    // reach the rig, while setAnimation and addAnimation do nothing because m_subscribedTo is
    // null.
    if (!rig) {
        return;
    }
    skeleton::AnimationPlayer& player = rig->player();
    m_subscribedTo = rig;
    // The listeners capture this, so they must be removed before the component goes, which
    // OnDestroy does. They read the callback members when they fire, so a callback set or replaced
    // after init works without subscribing again.
    m_eventSub = player.SubscribeEvents(
        [this](const skeleton::TrackPlay& entry, const skeleton::FiredEvent& event) {
            if (m_eventCallBack) {
                CallReceiver(m_eventCallBack, "event", TrackPlayInfo::Of(entry),
                             SkeletonEventInfo::Of(event));
            }
        });
    m_completeSub = player.SubscribeCompletions([this](const skeleton::TrackPlay& entry) {
        if (m_animationEndCallBack) {
            CallReceiver(m_animationEndCallBack, "completion", TrackPlayInfo::Of(entry));
        }
    });
}

void SpineController::Unsubscribe() {
    // The remembered instance is only compared with the rig's present one and never followed,
    // because it may have been replaced or destroyed since init.
    if (m_subscribedTo && m_rig && m_rig->existingInstance() == m_subscribedTo) {
        m_rig->existingInstance()->player().Unsubscribe(m_eventSub);
        m_rig->existingInstance()->player().Unsubscribe(m_completeSub);
    }
    // Cleared whether or not anything was removed, so a second call in a row does nothing.
    m_subscribedTo = nullptr;
    m_eventSub = m_completeSub = 0;
}

void SpineController::OnDestroy() {
    // The listeners go first, so that none can fire into callbacks that are already released.
    Unsubscribe();
    m_eventCallBack.Dispose();
    m_animationEndCallBack.Dispose();
}

skeleton::SkeletonRig* SpineController::getSkeletonAnimation() const {
    return m_rig.Get();
}

// Asks the rig afresh each time and does not look at the subscription. After the data is replaced,
// checkAnimationExist therefore answers for the new data, while setAnimation is still ignored
// until init runs again.
const skeleton::SkeletonData* SpineController::Data() const {
    skeleton::SkeletonRig* rig = m_rig.Get();
    skeleton::RigInstance* instance = rig ? rig->instance() : nullptr;
    return instance ? &instance->data() : nullptr;
}

const skeleton::Animation* SpineController::FindAnimation(const std::string& name) const {
    const skeleton::SkeletonData* data = Data();
    return data ? data->FindAnimation(name) : nullptr;
}

void SpineController::setAnimation(int trackIndex, const std::string& animation, bool loop) {
    // When this test fails the call is dropped without an error, so an unknown animation name is
    // not reported then either.
    if (m_subscribedTo && m_rig && m_rig->existingInstance() == m_subscribedTo) {
        m_rig->existingInstance()->player().SetAnimation(trackIndex, animation, loop);
    }
}

void SpineController::addAnimation(int trackIndex, const std::string& animation, bool loop,
                                   float delay) {
    if (m_subscribedTo && m_rig && m_rig->existingInstance() == m_subscribedTo) {
        m_rig->existingInstance()->player().AddAnimation(trackIndex, animation, loop, delay);
    }
}

void SpineController::setPause(bool value) {
    if (m_rig) {
        // Resuming writes 1 and not the earlier value: a rig that ran at 0.5 before the pause runs
        // at 1 after it.
        m_rig->timeScale = value ? 0.0f : 1.0f;
    }
}

void SpineController::setAlpha(float alpha) {
    if (m_rig) {
        // This alpha belongs to the rig's own colour and is not kept in the property block, so it
        // needs no ApplyOverrides. The range is not checked.
        m_rig->color.a = alpha;
    }
}

void SpineController::ApplyOverrides() {
    // The whole block is handed over, so each push carries all values gathered since init and not
    // just the last one written.
    if (m_renderer && m_mpb) {
        m_renderer->SetPropertyBlock(*m_mpb);
    }
}

// Grey is a material swap and a shader value together. True maps the original material to the grey
// one and writes 1; false maps the original to itself, which ends the swap, and writes 0.
void SpineController::setGray(bool value) {
    if (!m_rig || !m_mpb) {
        return;
    }
    if (!value) {
        m_rig->SetMaterialOverride(originalMaterial.Get(), originalMaterial.Get());
        // The property is absent if grey was never turned on since init, and then there is nothing
        // to undo or push. It is set to 0 and not removed, so later calls with false pass this
        // test again.
        if (m_mpb->HasProperty("_GrayPhase")) {
            m_mpb->SetFloat("_GrayPhase", 0);
            ApplyOverrides();
        }
        return;
    }
    m_rig->SetMaterialOverride(originalMaterial.Get(), grayMaterial.Get());
    m_mpb->SetFloat("_GrayPhase", 1);
    ApplyOverrides();
}

void SpineController::changeColor(glm::vec4 color) {
    if (!m_mpb) {
        return;
    }
    // A tint set here also ends grey, whereas setBlackColor leaves it as it is. Grey goes first,
    // and the push at the end carries both changes.
    setGray(false);
    m_mpb->SetColor("_Black", color);
    ApplyOverrides();
}

void SpineController::setBlackColor(glm::vec4 color) {
    if (!m_mpb) {
        return;
    }
    m_mpb->SetColor("_Color", color);
    ApplyOverrides();
}

void SpineController::setOrder(int order) {
    engine::Transform* spine = m_spineObj.Get();
    engine::MeshRenderer* renderer = m_renderer.Get();
    // Both being null means that init has not run. After unloadTexture the block still exists, so
    // no new object is searched for and the call ends at the next test.
    if (!m_mpb && !spine) {
        // Before init: the first child or this object, without the bone-root test.
        engine::Transform* own = transform();
        spine = own->childCount() > 0 ? own->GetChild(0) : own;
        renderer = spine->gameObject()->GetComponent<engine::MeshRenderer>();
    }
    if (!spine) {
        return;
    }
    if (renderer) {
        renderer->sortingOrder = order;
    }
    for (engine::Component* component :
         spine->gameObject()->GetComponentsInChildren(engine::Transform::StaticType(), false)) {
        // The text may stand anywhere in the name, so "big_fx_smoke" matches as well as
        // "fx_smoke".
        if (component->gameObject()->GetName().find("fx_") != std::string::npos) {
            EffectOrder(*spine, order + 1);
        }
    }
}

void SpineController::EffectOrder(engine::Transform& root, int order) {
    engine::GameObject* go = root.gameObject();
    if (auto* own = go->GetComponent<engine::MeshRenderer>()) {
        own->sortingOrder = order;
    }
    const engine::TypeInfo* kinds[] = {
        &engine::MeshRenderer::StaticType(), &engine::SpriteRenderer::StaticType(),
        &engine::SkinnedMeshRenderer::StaticType(), &engine::TrailRenderer::StaticType(),
        &engine::ParticleSystemRenderer::StaticType()};
    for (const engine::TypeInfo* kind : kinds) {
        for (engine::Component* component : go->GetComponentsInChildren(*kind, false)) {
            // The cast is unchecked, so a type added to kinds must derive from engine::Renderer.
            static_cast<engine::Renderer*>(component)->sortingOrder = order;
        }
    }
}

float SpineController::getAnimationTime(const std::string& actName) const {
    const skeleton::Animation* animation = FindAnimation(actName);
    // 0 stands for an unknown animation as well as one of no length; checkAnimationExist tells
    // them apart.
    return animation ? animation->duration : 0.0f;
}

// Gives the first matching key in stored order: with "hit" at 0.2 and then at 0.7 the result is
// 0.2. Since a real key may also lie at 0.5, a caller that must know the difference asks
// checkEventExist.
float SpineController::getEventTime(const std::string& actName,
                                    const std::string& eventName) const {
    const skeleton::SkeletonData* data = Data();
    const skeleton::Animation* animation = data ? data->FindAnimation(actName) : nullptr;
    if (animation) {
        for (const skeleton::EventKey& key : animation->events) {
            // A key holds only an index into the data's list of events, and the name is found
            // there. That is why this needs the data as well as the animation.
            if (data->events[size_t(key.event)].name == eventName) {
                return key.time;
            }
        }
    }
    return 0.5f;
}

// Walks the keys just as getEventTime does, so true means that getEventTime gives a real key's
// time.
bool SpineController::checkEventExist(const std::string& actName,
                                      const std::string& eventName) const {
    const skeleton::SkeletonData* data = Data();
    const skeleton::Animation* animation = data ? data->FindAnimation(actName) : nullptr;
    if (animation) {
        for (const skeleton::EventKey& key : animation->events) {
            if (data->events[size_t(key.event)].name == eventName) {
                return true;
            }
        }
    }
    return false;
}

bool SpineController::checkAnimationExist(const std::string& actName) const {
    return FindAnimation(actName) != nullptr;
}

bool SpineController::checkSpineResources() const {
    return m_rig && m_rig->HasSkeletonData();
}

void SpineController::unloadTexture() {
    skeleton::SkeletonRig* rig = m_rig.Get();
    if (rig) {
        // Done while the rig still has the instance subscribed to; once the data is cleared, the
        // comparison in Unsubscribe could no longer match.
        Unsubscribe();
        // Taken before the rig's data is cleared, as the rig is the way to the asset. The rig lets
        // go of the data before the asset is unloaded.
        skeleton::SkeletonDataAsset* asset = rig->skeletonData.Get();
        rig->ClearSkeletonData();
        if (asset) {
            engine::Resources::UnloadAsset(asset);
        }
    }
    if (engine::Transform* spine = m_spineObj.Get()) {
        // If init chose this object itself, this destroys the object that carries the controller
        // too.
        engine::Object::Destroy(spine->gameObject());
    }
    // Cleared by hand so that later calls find null at once, whether or not the object is already
    // gone. The property block stays, which is how setOrder knows that init has run.
    m_rig = nullptr;
    m_renderer = nullptr;
    m_spineObj = nullptr;
    engine::Resources::UnloadUnusedAssets();
}

void SpineController::setEventCallBack(script::LuaFunction callback) {
    m_eventCallBack = std::move(callback);
}

void SpineController::setAnimationEndCallBack(script::LuaFunction callback) {
    m_animationEndCallBack = std::move(callback);
}

void SpineController::removeAnimationEndCallBack() {
    // The completion listener stays subscribed, so a callback set later works without another
    // init.
    m_animationEndCallBack.Dispose();
}

void SpineController::create(const std::string& /*filePath*/, engine::GameObject* /*parent*/) {}

void SpineController::loadTexture(const std::string& /*fileName*/) {}

// Looks on its own object only. The graphic's material is replaced at once, so originalMaterial
// has to be set before this runs.
void SpineUIController::Awake() {
    m_graphic = gameObject()->GetComponent<skeleton::SkeletonRigGraphic>();
    if (m_graphic) {
        m_graphic->material = originalMaterial;
    }
}

void SpineUIController::setGray(bool value) {
    if (m_graphic) {
        // The whole material is exchanged and no property block is involved, so going back has no
        // shader value to undo.
        m_graphic->material = value ? grayMaterial : originalMaterial;
    }
}

} // namespace host
