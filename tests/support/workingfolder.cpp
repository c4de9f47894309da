/*
 * Connects the message pump, then the chosen settings, then the shared globals, which take the
 * settings' address and so come last.
 */
#include "support/workingfolder.h"

#include "export/settings.h"

namespace tivano::test {

WorkingFolder::WorkingFolder(Settings settingsOf, std::function<void()> pump) {
    module.processMessages = std::move(pump);
    if (settingsOf == Settings::Own)
        settings.emplace(kSettingsFileName);
    globals_.emplace(module, settings ? &*settings : nullptr);
}

} // namespace tivano::test
