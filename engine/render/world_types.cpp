/*
 * Calls StaticType on the world's component and asset types and discards the results, because the
 * reference itself is what counts.
 */
#include "engine/render/world_types.h"

#include "engine/animation/animator.h"
#include "engine/audio/audio_source.h"
#include "engine/render/light.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "engine/render/trail_renderer.h"

namespace engine {

// A new world type that is created only by name needs its own line here, or the linker may leave
// its object file out.
void RegisterWorldTypes() {
    (void)Renderer::StaticType();
    (void)MeshFilter::StaticType();
    (void)MeshRenderer::StaticType();
    (void)SkinnedMeshRenderer::StaticType();
    (void)SpriteRenderer::StaticType();
    (void)ParticleSystem::StaticType();
    (void)ParticleSystemRenderer::StaticType();
    (void)TrailRenderer::StaticType();
    (void)Light::StaticType();
    (void)Animator::StaticType();
    (void)AudioSource::StaticType();
    (void)Mesh::StaticType();
    (void)AnimatorController::StaticType();
    (void)AudioClip::StaticType();
}

} // namespace engine
