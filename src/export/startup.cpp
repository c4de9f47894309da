/*
 * Prepares the working folder's start-up notices and the texts shown when the folder is in use or
 * cannot be held. ReportOnWorkingFolder collects warnings about permissions and a readable
 * password, then removes temporary files left by an interrupted run, and last checks that the day
 * files' folder takes new files. What it finds goes into the returned list, in that order. The
 * FICHEIRO setting links the steps: without a usable value, those on day files are skipped.
 */
#include "export/startup.h"

#include "export/_dm.h"
#include "export/dayfile.h"
#include "export/dayrecord.h"
#include "export/settings.h"
#include "platform/ioerror.h"
#include "platform/lefttemporaries.h"
#include "platform/udl.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tivano {

namespace {

// Why this user cannot make the day files in `folder`; nothing when it can.
std::optional<std::string> WhyFolderTakesNoFile(const std::string& folder) {
    // Making a file in a folder needs both the right to write to it and the right to search it.
    if (::access(folder.c_str(), W_OK | X_OK) == 0)
        return std::nullopt;
    // Kept at once, since building the message below may change errno.
    const int err = errno;
    return "The folder of the day files, " + folder + ", takes no file of this user (" +
           ErrnoText(err) + "): the export will fail there until it does";
}

// A working folder that other users may read: any of their programs can
// hold its lock (every start here then ends as "in use"), and read what it
// holds; one they may write: they can replace its files.
std::optional<std::string> OpenWorkingFolderWarning() {
    struct stat info {};
    // Execute bits alone raise no warning: 0711 passes, while 0755 is reported because group and
    // others may read. A folder whose state cannot be read gives no warning either.
    if (::stat(".", &info) != 0 || (info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) == 0)
        return std::nullopt;
    std::error_code ignored;
    // With an error code given, current_path returns an empty path on failure instead of throwing;
    // the warning then names the folder ".".
    std::string folder = std::filesystem::current_path(ignored).string();
    if (folder.empty())
        folder = ".";
    char mode[8];
    // The mask drops the file type bits, leaving at most four octal digits, which fit the buffer
    // with their terminator.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return "Warning: the working folder " + folder +
           " may be read or written by users other than its owner (permissions " + mode +
           "): another user's program could hold it and keep this one from starting; make it "
           "private: chmod 700 " +
           folder;
}

} // namespace

std::vector<std::string> ReportOnWorkingFolder(const std::vector<std::string>& ownFiles) {
    std::vector<std::string> notices;
    if (auto warning = OpenWorkingFolderWarning())
        notices.push_back(std::move(*warning));
    if (const auto warning = ReadablePasswordWarning(kConnectionFileName))
        notices.push_back(*warning);
    const IniFile settings(kSettingsFileName);
    // Stays empty when FICHEIRO cannot be used, which is different from a base that leaves no
    // temporaries: both later steps test it before they use it.
    std::optional<std::string> base;
    try {
        base = ReadSetting(settings, kFicheiro);
    } catch (const EUnusableSetting& e) {
        notices.push_back(e.what()); // every run says it again, and writes nothing
    }
    for (const std::string& path :
         base ? RemoveLeftTemporaryDayFiles(*base) : std::vector<std::string>())
        notices.push_back("Removed " + path +
                          ", left by a program that ended in the middle of a day");
    std::vector<std::string> names = {kSettingsFileName, kDayRecordFileName};
    names.insert(names.end(), ownFiles.begin(), ownFiles.end());
    // The names are compared below with bare file names, so the folder part must go:
    // "./TivanoMarcacoes.ini" becomes "TivanoMarcacoes.ini".
    for (std::string& name : names)
        name = std::filesystem::path(name).filename().string();
    // Only temporaries of the listed names are accepted, so those of other files in the folder
    // stay.
    for (const std::string& path : RemoveLeftTemporaries(".", [&names](std::string_view name) {
             return std::find(names.begin(), names.end(), name) != names.end();
         }))
        notices.push_back("Removed " + path +
                          ", left by a program that ended while it wrote the file");
    if (auto why = base ? WhyFolderTakesNoFile(DayFilesFolder(*base)) : std::nullopt)
        notices.push_back(std::move(*why));
    return notices;
}

std::string FolderInUseMessage(const std::string& folder) {
    return "Já há um TivanoMarcacoes a trabalhar nesta pasta:\n" + folder +
           "\n\nPode ser o programa de outro utilizador, se outros podem ler a pasta; "
           "torne-a privada com chmod 700.\n\nEste termina sem exportar.";
}

std::string FolderNotHeldMessage(const std::string& folder, const std::string& reason) {
    return "Não é possível garantir que só um TivanoMarcacoes trabalha nesta pasta:\n" + folder +
           "\n\n" + reason + "\n\nEste termina sem exportar.";
}

} // namespace tivano
