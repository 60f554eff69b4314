#pragma once
// MyLuaBehaviour: binds one script table to a scene object. Initiate binds the table, calls its
// "Awake" and then publishes the named objects of `objs` into it; from then on the object's
// events call the table's functions of the same names:
//
//   Start, Update, FixedUpdate, OnEnable, OnDisable, OnClick   (table)
//   OnClickEvent                                               (table, sender)
//   SetActive, through SetObjActive(isAc)                      (isAc, table)
//
// Each event looks its function up afresh (scripts may add, replace or remove handlers at any
// time) and does nothing when no table is bound or the value is not a function. A script error
// leaves the event as an exception for the engine to report. Scene files bind a button's click to
// "OnClick", or to "OnClickEvent" with the sender as the listener's argument.
//
// In scene files `objs` is two lists of the same length, "objs.name" and "objs.obj".
//
// CombineToMesh (below) merges the skinned parts of a character into one renderer.

#include <string>
#include <vector>

#include "host/scripthost/lua_behaviour.h"

namespace host {

class MyLuaBehaviour : public LuaBehaviour {
    VANTROK_OBJECT(MyLuaBehaviour, LuaBehaviour)
    MyLuaBehaviour() = default;

    // A named object to publish: under `name`, or under the object's own name when that is "".
    struct NodePair {
        std::string name;
        engine::Ref<engine::GameObject> obj;
    };
    std::vector<NodePair> objs;

    // Binds table (replacing an earlier one without a call on it), forwards "Awake", then stores
    // every pair's object in the table in array order (a later pair overwrites an earlier key).
    void Initiate(script::LuaTable table);
    const script::LuaTable& Table() const { return table_; }

    // A listener on this object's button calling func with the table bound at click time.
    // Throws script::ScriptError when the object has no button. Nothing for a null func.
    void AddClick(script::LuaFunction func);
    using LuaBehaviour::AddClick;
    // Removes every listener added by code to this object's button; releases nothing.
    void RemoveClick();
    using LuaBehaviour::RemoveClick;

    void SetObjActive(bool isAc);

    // Merges the skinned meshes under _go into one skinned renderer on _go: every active
    // skinned renderer below it, in hierarchy order, gives its submeshes (merged into one), its
    // bones (joined in order) and its material instances (the first of all is kept); their
    // objects are destroyed at the end of the frame. The renderer on _go itself, when it has one,
    // is the target and no source, so _go stays. Throws script::ScriptError, before _go changes,
    // when there is nothing to merge.
    void CombineToMesh(engine::GameObject& _go);
    void OnClick();
    void OnClickEvent(engine::GameObject* sender);

    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    // Looks the handler up in the bound table and calls it with args.
    template <class... A>
    void Forward(const script::LuaKey& handler, const A&... args);

    script::LuaTable table_;
};

} // namespace host
