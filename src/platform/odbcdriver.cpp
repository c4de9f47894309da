#include "platform/odbcdriver.h"

#include "platform/attributes.h"
#include "platform/text.h"

#include <odbcinst.h>

#include <optional>
#include <vector>

namespace tivano::odbc {

namespace {

// One option a driver is given unless the operator set it: under any of
// `keys` (the driver's own spellings, compared without regard to case).
struct Option {
    std::vector<std::string_view> keys;
    std::string setting;
};

std::vector<Option> OptionsOf(DriverKind kind) {
    switch (kind) {
    case DriverKind::SQLite:
        // A database file that is not there is a mistake of the connection
        // file: the driver would create an empty one, and the run would
        // then blame the table.
        return {{{"StepAPI"}, "StepAPI=1"}, {{"NoCreat"}, "NoCreat=1"}};
    case DriverKind::PostgreSQL:
        // psqlODBC also reads its options abbreviated (B6, A7) and folded
        // into the bits of CX, as it writes them back out.
        return {{{"UseDeclareFetch", "B6", "CX"}, "UseDeclareFetch=1"},
                {{"Fetch", "A7"}, "Fetch=" + std::to_string(kPostgresFetchRows)}};
    case DriverKind::FreeTds:
        // FreeTDS's default protocol version, "auto", waits for ever on a
        // server that takes the connection and never answers the login: the
        // login timeout holds only for a version given. 7.4 is the one "auto"
        // tries first and what SQL Server 2012 and later speak; an older
        // server answers with its own. A freetds.conf entry keeps its own.
        return {{{"TDS_Version", "Servername"}, "TDS_Version=7.4"}};
    case DriverKind::Other:
        break;
    }
    return {};
}

bool StringSets(std::string_view connectionString, const std::vector<std::string_view>& keys) {
    for (const Attribute& attribute : ParseConnectionString(connectionString))
        for (std::string_view key : keys)
            if (SameIgnoringCase(attribute.key, key))
                return true;
    return false;
}

// The value of the last `key` (the driver manager takes the last one).
std::optional<std::string> LastValue(std::string_view connectionString, std::string_view key) {
    std::optional<std::string> value;
    for (const Attribute& attribute : ParseConnectionString(connectionString))
        if (SameIgnoringCase(attribute.key, key))
            value = attribute.value;
    return value;
}

// A key of a section of odbc.ini (user's and system's) or odbcinst.ini.
std::optional<std::string> ProfileValue(const std::string& section, const std::string& key,
                                        const char* file) {
    constexpr const char* kAbsent = "\x01";
    char value[1024] = {};
    SQLGetPrivateProfileString(section.c_str(), key.c_str(), kAbsent, value, sizeof value, file);
    if (std::string_view(value) == kAbsent)
        return std::nullopt;
    return std::string(value);
}

// A driver as a connection string or a DSN names it: a library's path, or
// the name of a driver registered in odbcinst.ini.
DriverKind KindOfDriver(const std::string& driver) {
    if (driver.find('/') != std::string::npos || Lower(driver).find(".so") != std::string::npos)
        return KindOfDriverFile(driver);
    if (const auto file = ProfileValue(driver, "Driver", "ODBCINST.INI"))
        return KindOfDriverFile(*file);
    return DriverKind::Other;
}

} // namespace

Capabilities CapabilitiesOf(DriverKind kind) {
    Capabilities caps;
    switch (kind) {
    case DriverKind::SQLite:
        caps.hasDateType = false;
        caps.valuesAsLiterals = true;
        caps.describesPrepared = true;
        caps.narrowTextIsUtf8 = true;
        caps.convertsFromText = true;
        caps.unboundedTextIsOrdinary = true;
        break;
    case DriverKind::PostgreSQL:
        caps.fetchWhileCancelSafe = true;
        caps.describesPrepared = true;
        caps.unboundedTextIsOrdinary = true;
        caps.timeoutOnServer = true;
        break;
    case DriverKind::FreeTds:
    case DriverKind::Other:
        break;
    }
    return caps;
}

DriverKind KindOfDriverFile(std::string_view fileName) {
    const std::string name = Lower(fileName.substr(fileName.rfind('/') + 1));
    if (name.find("sqlite") != std::string::npos)
        return DriverKind::SQLite;
    if (name.find("psqlodbc") != std::string::npos)
        return DriverKind::PostgreSQL;
    if (name.find("tdsodbc") != std::string::npos)
        return DriverKind::FreeTds;
    return DriverKind::Other;
}

std::string WithDriverOptions(std::string_view connectionString, DriverKind kind,
                              const DataSourceSets& dataSourceSets) {
    std::string result;
    result.reserve(connectionString.size() + 64); // no copy left behind as it grows
    result = connectionString;
    for (const Option& option : OptionsOf(kind)) {
        if (StringSets(connectionString, option.keys))
            continue;
        bool setByDataSource = false;
        for (std::string_view key : option.keys)
            setByDataSource = setByDataSource || (dataSourceSets && dataSourceSets(key));
        if (setByDataSource)
            continue;
        if (!result.empty() && result.back() != ';')
            result += ';';
        result.append(option.setting).append(1, ';');
    }
    return result;
}

DriverTarget TargetOf(std::string_view connectionString) {
    DriverTarget target;
    if (const auto driver = LastValue(connectionString, "Driver")) {
        target.kind = KindOfDriver(*driver);
    } else if (const auto dsn = LastValue(connectionString, "DSN")) {
        if (const auto driverOfDsn = ProfileValue(*dsn, "Driver", "ODBC.INI"))
            target.kind = KindOfDriver(*driverOfDsn);
        target.dataSourceSets = [name = *dsn](std::string_view key) {
            return ProfileValue(name, std::string(key), "ODBC.INI").has_value();
        };
    }
    return target;
}

} // namespace tivano::odbc
