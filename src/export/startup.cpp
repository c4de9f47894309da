#include "export/startup.h"

#include "export/_dm.h"
#include "export/dayfile.h"
#include "export/settings.h"
#include "platform/udl.h"

#include <cstdio>

namespace tivano {

void ReportOnWorkingFolder() {
    if (const auto warning = ReadablePasswordWarning(kConnectionFileName))
        std::fprintf(stderr, "%s\n", warning->c_str());
    const IniFile settings(kSettingsFileName);
    for (const std::string& path : RemoveLeftTemporaryDayFiles(ReadSetting(settings, kFicheiro)))
        std::fprintf(stderr, "Removed %s, left by a program that ended in the middle of a day\n",
                     path.c_str());
}

std::string FolderInUseMessage(const std::string& folder) {
    return "Já há um TivanoMarcacoes a trabalhar nesta pasta:\n" + folder +
           "\n\nEste termina sem exportar.";
}

std::string FolderNotHeldMessage(const std::string& folder, const std::string& reason) {
    return "Não é possível garantir que só um TivanoMarcacoes trabalha nesta pasta:\n" + folder +
           "\n\n" + reason + "\n\nEste termina sem exportar.";
}

} // namespace tivano
