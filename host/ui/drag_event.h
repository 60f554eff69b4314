#pragma once
// Cstolua.DragEvent: the process-wide flag that the touch controllers raise while a drag moves a
// view and lower when it ends, so that scripts can tell a drag from a tap (a click that ends a
// drag is ignored). Scripts read it and may set it. Main thread only.
//
// DragRaise is how a component takes part: it raises the flag for its own drag and lowers it
// when that drag ends, however it ends (release, cancel, disable, destruction).

namespace host {

struct DragEvent {
    static bool isDraged;

    static bool getIsDraged() { return isDraged; }
    static void setIsDraged(bool value) { isDraged = value; }
};

// One component's share in the flag.
class DragRaise {
public:
    void Raise() {
        m_raised = true;
        DragEvent::setIsDraged(true);
    }
    // Lowers the flag (a release lowers it whoever raised it).
    void Lower() {
        m_raised = false;
        DragEvent::setIsDraged(false);
    }
    // Lowers the flag only when this component raised it: a disabled or destroyed controller
    // does not lower another one's drag.
    void LowerOwn() {
        if (m_raised) {
            Lower();
        }
    }
    bool raised() const { return m_raised; }

private:
    bool m_raised = false;
};

} // namespace host
