// zeltool doctor: the checks an administrator makes before calling for help.
#include <string.h>

#include <memory>

#include "tool.h"
#include "zel.h"

namespace zeltool {

namespace {

enum class Verdict { Ok, Warn, Fail };

struct Finding {
    Verdict verdict;
    std::string text;
};

const char *word(Verdict verdict) { return verdict == Verdict::Ok ? "OK" : verdict == Verdict::Warn ? "WARN" : "FAIL"; }

// The verdicts line up in a column of their own, whatever came out.
std::string column(Verdict verdict) { return std::string(word(verdict)) + std::string(4 - strlen(word(verdict)), ' '); }

bool is_directory(const std::string &path)
{
    const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool key_exists(HKEY root, const std::string &path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, to_wide(path).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void check_environment(std::vector<Finding> &findings)
{
    const std::string where = std::string("HKEY_CURRENT_USER\\") + kCommonKey + "\\" ZEL_ENVIRONMENT_SUBKEY;
    for (const char *name : kEnvironmentNames) {
        // The narrow KVSWEBPATH is made from IVORNPATH; its own value serves
        // the UTF-16 query.
        const std::wstring wide_name = to_wide(name);
        const wchar_t *value = ZELGetenvW(wide_name.c_str());
        const Origin origin = origin_of("Environment", name);
        if (origin.hidden_machine)
            findings.push_back({Verdict::Warn, std::string(name) + " is set for the machine, but the user's " +
                                                   "Environment key hides it: set it there too or remove that key"});
        else if (value == nullptr)
            findings.push_back({Verdict::Warn, std::string(name) + " is not set: the paths built on it cannot be " +
                                                   "resolved; set it in " + where});
        else if (!is_directory(from_wide(value)))
            findings.push_back({Verdict::Fail, std::string(name) + " = " + from_wide(value) +
                                                   " is not an existing directory: create it or correct the value"});
        else
            findings.push_back({Verdict::Ok, std::string(name) + " = " + from_wide(value) + " (" + origin.hive() + ")"});
    }
}

// A log opened and closed in IVORNLOG shows that records can be written there.
void check_log_directory(std::vector<Finding> &findings)
{
    const char *directory = ZELGetenv(ZEL_ENV_IVORNLOG);
    if (directory == nullptr)
        return; // reported with the environment
    constexpr char kProbe[] = "zeltool_doctor.log";
    LogHandle *log = nullptr;
    const int result = ZELLOGOpenFile(&log, kProbe, 0x100000, ZEL_LOG_IN_LOG_DIRECTORY);
    if (result != ZEL_LOG_DONE) {
        findings.push_back({Verdict::Fail, "no log can be opened in IVORNLOG (" + from_ansi(directory) + ", result " +
                                               std::to_string(result) + "): make the folder writable for the " +
                                               "suite's accounts"});
        return;
    }
    ZELLOGCloseFile(log);
    const DWORD session = ZELGetSessionID();
    DeleteFileW(to_wide(from_ansi(directory) + "\\zeltool_doctor" + (session ? "_" + std::to_string(session) : "") +
                        ".log")
                    .c_str());
    findings.push_back({Verdict::Ok, "logs can be written in IVORNLOG (" + from_ansi(directory) + ")"});
}

void check_signature_switch(std::vector<Finding> &findings)
{
    std::unique_ptr<RegistryHandle, decltype(&ZELRegClose)> common(ZELRegOpen(ZEL_COMMON_COMPONENT, 1), ZELRegClose);
    const int value = ZELRegGetInt(common.get(), ZEL_SECURITY_CHECKS_SUBKEY, ZEL_SIGNATURE_SWITCH_VALUE, 0);
    if (value == ZEL_SIGNATURE_CHECK)
        findings.push_back({Verdict::Ok, "VerifySignature is 1: libraries loaded through ZELLoadLibraryEx with a "
                                         "request are checked, and refusals go to VERIFYSIGN.LOG (loads go ahead)"});
    else if (value == ZEL_NO_SIGNATURE_CHECK)
        findings.push_back({Verdict::Ok, "VerifySignature is off: no signature is checked when libraries load"});
    else
        findings.push_back({Verdict::Warn, "VerifySignature is " + std::to_string(value) +
                                               ", which counts as off: set 1 to check signatures, 0 to say off"});
}

void check_shadowing(std::vector<Finding> &findings)
{
    if (key_exists(HKEY_CURRENT_USER, kCommonKey) && key_exists(HKEY_LOCAL_MACHINE, kCommonKey))
        findings.push_back({Verdict::Warn, std::string("a per-user Common key exists beside the machine's: the ") +
                                               "suite reads the user's keys below it and none of the machine's " +
                                               "values they lack; remove it unless that is wanted"});
}

} // namespace

int run_doctor(const std::vector<std::string> &words)
{
    const Args args = parse(words, {{"--json", false}});
    if (help_requested(args, "doctor"))
        return kSuccess;
    expect_no_arguments(args, "doctor");
    ZELInit();
    std::vector<Finding> findings;
    check_environment(findings);
    check_log_directory(findings);
    check_signature_switch(findings);
    check_shadowing(findings);

    bool failed = false;
    Table table;
    Json json = Json::array();
    for (const Finding &finding : findings) {
        failed = failed || finding.verdict == Verdict::Fail;
        table.add({column(finding.verdict), finding.text});
        json.push(Json::object().set("verdict", Json::string(word(finding.verdict))).set("finding", Json::string(finding.text)));
    }
    print(table, json, args);
    return failed ? kFailed : kSuccess;
}

} // namespace zeltool
