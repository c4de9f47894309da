#pragma once
// The start-up that the window and the program without a window share,
// once the application object is made (it sets the locale from the
// environment): the environment's formats, the working folder taken for
// this program, what the start found in it told in the journal, and the
// data module wired to the program. What differs is the mode's: how a
// folder that is not to be had is answered, and what runs in it.

#include "export/_dm.h"
#include "platform/folderlock.h"

#include <functional>
#include <optional>
#include <string>

namespace tivano {
class IniFile;
} // namespace tivano

namespace tivano::app {

class InFlight;

// How a start that cannot have its working folder ends; each answer says
// why where its mode says things, and returns the exit status.
struct FolderRefusal {
    // Another program works in the folder.
    std::function<int()> taken;
    // The folder cannot be held at all, for `why`.
    std::function<int(const std::string& why)> notHeld;
};

// The environment's formats and the UTF-8 character type; then the working
// folder (the current directory) taken for this program, and what the start
// found there written to the journal. Nothing when the folder is not to be
// had: `exitStatus` then says how this start ends.
std::optional<FolderLock> StartInWorkingFolder(const FolderRefusal& refusal, int& exitStatus);

// The program's data module, behind `dm` (and `settings` behind `ini`, when
// given) while it lives: the message loop runs while it works, the files it
// writes are listed in `inFlight`, and its reads are counted there, for the
// program's end to wait for.
class ProgramDataModule final {
public:
    explicit ProgramDataModule(InFlight& inFlight, IniFile* settings = nullptr);
    ProgramDataModule(const ProgramDataModule&) = delete;
    ProgramDataModule& operator=(const ProgramDataModule&) = delete;

private:
    Tdm module_;
    SharedGlobals globals_;
};

} // namespace tivano::app
