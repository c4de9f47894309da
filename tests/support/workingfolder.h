#pragma once
// A working folder of the test's own, set up as the program's start sets
// one up: a fresh folder as the current directory, the Portuguese formats,
// and a data module behind the shared globals (SharedGlobals, as the
// program puts them in place), with a settings object behind `ini` where no
// window makes its own.

#include "export/_dm.h"
#include "platform/inifile.h"
#include "platform/regional.h"
#include "support/testsupport.h"

#include <functional>
#include <optional>
#include <string>

namespace tivano::test {

class WorkingFolder final {
public:
    enum class Settings {
        Own,    // a settings object of the folder's own behind `ini`
        Window, // none: the window makes its own
    };

    // `pump` is the data module's message loop: the test's own, or none.
    explicit WorkingFolder(Settings settings = Settings::Own, std::function<void()> pump = {});
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    std::string file(const std::string& name) const { return dir.file(name); }

    // In the order they are made.
    TempDir dir;
    ScopedCurrentDir cwd{dir.path()};
    ScopedRegional regional{LocaleFormats("pt_PT.UTF-8")};
    Tdm module;
    std::optional<IniFile> settings;

private:
    std::optional<SharedGlobals> globals_;
};

} // namespace tivano::test
