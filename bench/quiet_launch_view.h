/*
 * Stands in for the launch's user interface, so that stages written against LaunchView can run
 * without a screen. Most calls are empty; control moves on through the two that are not, one
 * handing routines to the owner and one reporting resources ready at once. The text table is
 * filled at construction and only read afterwards.
 */
#pragma once
// A launch screen nobody looks at, for the benches that run the launch's stages: it draws
// nothing and runs the stages' routines on its owner.

#include <functional>
#include <string>

#include "engine/core/component.h"
#include "host/launch/launch_view.h"

namespace vantrok::bench {

class QuietView : public host::LaunchView {
public:
    // Each key is stored as its own text, so looking up any of these four finds an entry.
    explicit QuietView(engine::Behaviour& owner) : m_owner(owner) {
        for (const char* key :
             {"ui_tyxx_tips1836", "ui_tyxx_tips1889", "ui_tyxx_tips1890", "ui_tyxx_tips1892"}) {
            m_texts[key] = key;
        }
    }
    const host::LanguageDictionary& Texts() const override { return m_texts; }
    void SetProgressText(const std::string&) override {}
    void SetProgressValue(float) override {}
    void ShowProgressSlider() override {}
    // Both callbacks are dropped without being called.
    void ShowDialog(const std::string&, const std::string&, std::function<void()>,
                    const std::string&, std::function<void()>) override {}
    void HideDialog() override {}
    void Reload() override {}
    engine::RoutineId StartRoutine(engine::Routine routine) override {
        return m_owner.StartCoroutine(std::move(routine));
    }
    void KeepAcrossLoads() override {}
    bool IsDisableHotFix() override { return false; }
    void UpdateAppInfo(const std::string&) override {}
    void UpdateBuildAppVersion() override {}
    void ClearBundleCache() override {}
    // Runs done before returning, so the caller's continuation executes inside this call.
    void InitializeResources(std::function<void()> done) override { done(); }
    void StartScripts() override {}

private:
    // A reference, not owned: the owner must outlive the view.
    engine::Behaviour& m_owner;
    host::LanguageDictionary m_texts;
};

} // namespace vantrok::bench
