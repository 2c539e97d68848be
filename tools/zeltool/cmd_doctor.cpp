// zeltool doctor: the checks an administrator makes before calling for help.
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>

#include "system.h"
#include "tool.h"
#include "zel.h"

namespace zeltool {

namespace {

// The order of the enumerators matters: run_doctor turns a verdict into an index into its three
// counters and then reads 0 as OK, 1 as WARN and 2 as FAIL.
enum class Verdict { Ok, Warn, Fail };

// `id` names the check for scripts and stays the same from run to run.
struct Finding {
    std::string id;
    Verdict verdict;
    std::string text;
};

// These words go to the JSON output as well as the table. None may be longer than four letters,
// because column() subtracts the length from 4 in an unsigned type, and a longer word would wrap
// round to a huge padding.
const char *word(Verdict verdict) { return verdict == Verdict::Ok ? "OK" : verdict == Verdict::Warn ? "WARN" : "FAIL"; }

// The verdicts line up in a column of their own, whatever came out.
std::string column(Verdict verdict) { return std::string(word(verdict)) + std::string(4 - strlen(word(verdict)), ' '); }

// Below these, the log directory's free space is a warning or a failure: a
// log takes its limit twice over, the default limit being 1 MiB.
constexpr unsigned long long kLowSpace = 100ull << 20, kNoSpace = 2ull << 20;

bool is_directory(const std::string &path)
{
    const DWORD attributes = system_calls.GetFileAttributesW(to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool key_exists(HKEY root, const std::string &path)
{
    HKEY key = nullptr;
    if (system_calls.RegOpenKeyExW(root, to_wide(path).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    system_calls.RegCloseKey(key);
    return true;
}

// What narrow callers get when it is not what the UTF-16 query gives and
// not a directory either: characters the code page cannot hold, or
// KVSWEBPATH made from IVORNPATH.
void check_narrow_value(std::vector<Finding> &findings, const char *name, const std::string &wide)
{
    const char *narrow = ZELGetenv(name);
    if (narrow == nullptr)
        return;
    const std::string value = from_ansi(narrow);
    // A narrow value that differs from the wide one is accepted as long as it names an existing
    // directory, so a KVSWEBPATH made from IVORNPATH raises no finding when its folder is there.
    if (value == wide || is_directory(value))
        return;
    // The reasons are tried from the most specific down: characters lost in the code page win even
    // for KVSWEBPATH, then comes the way KVSWEBPATH is made, and last the plain statement that the
    // directory is missing.
    const std::vector<std::string> lost = ansi_misfits(wide);
    const std::string why = !lost.empty() ? " because the ANSI code page cannot hold " + joined(lost, " ")
                            : strcmp(name, ZEL_ENV_KVSWEBPATH) == 0 ? " (IVORNPATH followed by WEB), which does not exist"
                                                              : ", which does not exist";
    findings.push_back({std::string("env.") + name + ".narrow", Verdict::Warn,
                        "narrow callers get " + std::string(name) + " = " + value + why});
}

// The text of an Environment value as stored in the key the library reads,
// empty when there is none: the library's own query answers every root name
// with the first one asked for in the process.
std::wstring stored_root(const char *name)
{
    const Origin origin = origin_of(ZEL_ENVIRONMENT_SUBKEY, name);
    wchar_t text[1024] = L"";
    DWORD bytes = sizeof text;
    if (!origin.found || origin.type != REG_SZ ||
        system_calls.RegGetValueW(origin.user_key ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                                  to_wide(std::string(kCommonKey) + "\\" ZEL_ENVIRONMENT_SUBKEY).c_str(),
                                  to_wide(name).c_str(), RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, text,
                                  &bytes) != ERROR_SUCCESS)
        return L"";
    return text;
}

// Both roots set and different: callers get whichever is asked for first in
// a process, so which one a caller sees depends on its neighbours.
void check_two_roots(std::vector<Finding> &findings)
{
    const std::wstring root = stored_root(ZEL_ENV_IVORNPATH), root32 = stored_root(ZEL_ENV_IVORNPATH32);
    if (root.empty() || root32.empty() ||
        CompareStringOrdinal(root.c_str(), -1, root32.c_str(), -1, TRUE) == CSTR_EQUAL)
        return;
    findings.push_back({"env.IVORNPATH32.differs", Verdict::Warn,
                        "IVORNPATH = " + from_wide(root) + " and IVORNPATH32 = " + from_wide(root32) +
                            " differ: callers get whichever is asked for first in a process, so narrow and UTF-16 "
                            "queries can disagree; set both to the same folder"});
}

void check_environment(std::vector<Finding> &findings)
{
    const std::string where = std::string("HKEY_CURRENT_USER\\") + kCommonKey + "\\" ZEL_ENVIRONMENT_SUBKEY;
    for (const char *name : kEnvironmentNames) {
        const std::string id = std::string("env.") + name;
        const wchar_t *value = ZELGetenvW(to_wide(name).c_str());
        // The library answers both roots with whichever is asked for first,
        // so each root is checked as it is stored.
        const bool root = strcmp(name, ZEL_ENV_IVORNPATH) == 0 || strcmp(name, ZEL_ENV_IVORNPATH32) == 0;
        const std::wstring stored = root ? stored_root(name) : std::wstring();
        if (!stored.empty())
            value = stored.c_str();
        const Origin origin = origin_of(ZEL_ENVIRONMENT_SUBKEY, name);
        const std::string text = value != nullptr ? from_wide(value) : "";
        const std::vector<std::string> problems = value != nullptr ? path_value_problems(text) : std::vector<std::string>{};
        const auto has = [&](const char *problem) {
            return std::find(problems.begin(), problems.end(), problem) != problems.end();
        };
        const bool relative = has("relative");
        std::string unlogged;
        if (strcmp(name, ZEL_ENV_IVORNLOG) == 0 && (value == nullptr || text.empty()))
            unlogged = "; signature refusals are then logged nowhere";
        if (origin.found && origin.type != REG_SZ)
            findings.push_back({id, Verdict::Fail, std::string(name) + " exists as " + registry_type_name(origin.type) +
                                                       " in " + origin.hive() + ", a type the library does not read, " +
                                                       "so callers find it not set: store it as REG_SZ" + unlogged});
        else if (origin.hidden_machine)
            findings.push_back({id, Verdict::Warn, std::string(name) + " is set for the machine, but the user's " +
                                                       "Environment key hides it: set it there too or remove that key" +
                                                       unlogged});
        else if (value == nullptr || text.empty())
            findings.push_back({id, Verdict::Warn, std::string(name) + (origin.empty ? " is empty" : " is not set") +
                                                       ": the paths built on it cannot be resolved; set it in " +
                                                       where + unlogged});
        else if (has("quoted") || has("leading space"))
            findings.push_back({id, Verdict::Fail, std::string(name) + " = " + text + ": " + joined(problems, ", ") +
                                                       ": the quotes and spaces are part of the path, which then " +
                                                       "leads nowhere; remove them"});
        else if (relative)
            findings.push_back({id, Verdict::Fail, std::string(name) + " = " + text + " is relative: each program " +
                                                       "would find it below its own working directory; give a full path"});
        else if (!is_directory(text))
            findings.push_back({id, Verdict::Fail, std::string(name) + " = " + text +
                                                       " is not an existing directory: create it or correct the value"});
        else if (!problems.empty())
            findings.push_back({id, Verdict::Warn, std::string(name) + " = " + text + ": " + joined(problems, ", ") +
                                                       " (some programs read such paths badly; correct the value)"});
        else
            findings.push_back({id, Verdict::Ok, std::string(name) + " = " + text + " (" + origin.hive() + ")"});
        if (value != nullptr || strcmp(name, ZEL_ENV_KVSWEBPATH) == 0)
            check_narrow_value(findings, name, text);
    }
    check_two_roots(findings);
}

// The folders the path identifiers lead to, as the UTF-16 and the narrow
// query give them; each missing folder once, with the identifiers that lead
// there.
void check_path_folders(std::vector<Finding> &findings)
{
    std::map<std::string, std::vector<unsigned>> missing; // by path
    // The map sorts by path, so this list keeps the order in which missing folders were first met,
    // and the findings follow the order of the identifiers.
    std::vector<std::string> order;
    size_t folders = 0;
    std::map<std::string, bool> seen; // whether each folder exists
    // The environment values themselves are checked with the environment.
    for (const char *name : kEnvironmentNames) {
        const char *narrow = ZELGetenv(name);
        const wchar_t *wide = ZELGetenvW(to_wide(name).c_str());
        // Marking the environment values as existing, whether they do or not, keeps them out of
        // both the missing list and the folder count, so a bad value is not reported a second time
        // here.
        if (narrow != nullptr)
            seen[from_ansi(narrow)] = true;
        if (wide != nullptr)
            seen[from_wide(wide)] = true;
    }
    for (const PathIdentifier &path : path_identifiers()) {
        // Both buffers start empty, so an identifier for which a query writes no path yields an
        // empty string and is skipped below.
        wchar_t wide[260] = L"";
        char narrow[260] = "";
        ZELQueryPathW(ZELPathId(path.id), wide, nullptr, nullptr);
        ZELQueryPath(ZELPathId(path.id), narrow, nullptr, nullptr);
        for (const std::string &folder : {from_wide(wide), from_ansi(narrow)}) {
            if (folder.empty())
                continue;
            // Each distinct folder is looked up on disk and counted once; later identifiers that
            // lead to it reuse the stored answer.
            if (!seen.count(folder)) {
                seen[folder] = is_directory(folder);
                ++folders;
            }
            if (!seen[folder]) {
                if (!missing.count(folder))
                    order.push_back(folder);
                // Comparing with the last entry is enough to avoid duplicates, because the wide
                // and narrow forms of one identifier are handled one after the other. If
                // identifier 5 gives the same missing folder twice, the first pass stores 5 and
                // the second finds it at the back.
                if (missing[folder].empty() || missing[folder].back() != path.id)
                    missing[folder].push_back(path.id);
            }
        }
    }
    for (const std::string &folder : order) {
        std::string ids;
        for (unsigned id : missing[folder])
            ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        // The finding is named after the first identifier that led to the folder: if 3 and 7 share
        // a missing folder, there is one finding, path.3, whose text lists "3, 7".
        findings.push_back({"path." + std::to_string(missing[folder][0]), Verdict::Warn,
                            folder + " does not exist: " +
                                (missing[folder].size() > 1 ? "path identifiers " + ids + " lead"
                                                            : "path identifier " + ids + " leads") +
                                " there; create it if the suite's programs use it"});
    }
    // With no path resolved at all the count is 0, and nothing is said rather than claiming that
    // all 0 folders exist.
    if (order.empty() && folders != 0)
        findings.push_back({"paths", Verdict::Ok,
                            "all " + std::to_string(folders) + " sub-folders that the path identifiers lead to exist"});
}

// The advice for a log directory that cannot be written, by the reason.
std::string unwritable_advice(DWORD error)
{
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        return "free space on its drive";
    return "make the folder writable for the suite's accounts";
}

// Whether records can be written in IVORNLOG: the log writers open it by its
// narrow name, so a name the ANSI code page cannot hold is as unwritable as a
// read-only folder.  A probe written and dropped gives the platform's
// reason; the library's own open then shows the rest.
void check_log_writable(std::vector<Finding> &findings, const std::string &directory)
{
    const char *narrow = ZELGetenv(ZEL_ENV_IVORNLOG);
    const std::string narrow_text = narrow != nullptr ? from_ansi(narrow) : "";
    if (narrow_text != directory) {
        const std::vector<std::string> lost = ansi_misfits(directory);
        findings.push_back({"log.writable", Verdict::Fail,
                            "no log can be written in IVORNLOG (" + directory + "): the log writers open it by its " +
                                "narrow name, " + (narrow_text.empty() ? std::string("which is not set") : narrow_text) +
                                (lost.empty() ? "" : ", because the ANSI code page cannot hold " + joined(lost, " ")) +
                                "; choose a folder whose name the code page holds"});
        return;
    }
    constexpr char kProbe[] = "zeltool_doctor.log";
    LogFiles files;
    if (!log_files(kProbe, true, &files))
        return;
    const std::string &probe = files.current;
    const DWORD error = log_file_error(probe);
    if (error != ERROR_SUCCESS) {
        findings.push_back({"log.writable", Verdict::Fail,
                            "no log can be written in IVORNLOG: " + probe + " cannot be written (" + error_text(error) +
                                "): " + unwritable_advice(error)});
        return;
    }
    LogHandle *log = nullptr;
    const int result = ZELLOGOpenFile(&log, kProbe, 0x100000, ZEL_LOG_IN_LOG_DIRECTORY);
    if (result != ZEL_LOG_DONE) {
        findings.push_back({"log.writable", Verdict::Fail,
                            "no log can be opened in IVORNLOG (" + directory + ": the library cannot open " + probe +
                                ", result " + std::to_string(result) + "): make the folder writable for the suite's accounts"});
        return;
    }
    ZELLOGCloseFile(log);
    DeleteFileW(to_wide(probe).c_str());
    findings.push_back({"log.writable", Verdict::Ok, "logs can be written in IVORNLOG (" + directory + ")"});
}

// The free space of IVORNLOG's drive, read whether or not logs can be written
// there, so that a full disk is named as the cause.
void check_log_space(std::vector<Finding> &findings, const std::string &directory)
{
    ULARGE_INTEGER available = {};
    if (!system_calls.GetDiskFreeSpaceExW(to_wide(directory).c_str(), &available, nullptr, nullptr)) {
        findings.push_back({"log.space", Verdict::Warn, "the free space of " + directory + " cannot be read (" +
                                                            error_text(GetLastError()) + ")"});
        return;
    }
    const unsigned long long bytes = available.QuadPart;
    const std::string amount = std::to_string(bytes >> 20) + " MiB free in the log directory";
    findings.push_back({"log.space", bytes < kNoSpace ? Verdict::Fail : bytes < kLowSpace ? Verdict::Warn : Verdict::Ok,
                        bytes < kLowSpace ? amount + " (" + directory +
                                                "): logs stop taking records when it runs out; free space on its drive"
                                          : amount});
}

void check_log_directory(std::vector<Finding> &findings)
{
    const wchar_t *value = ZELGetenvW(ZEL_WIDE(ZEL_ENV_IVORNLOG));
    if (value == nullptr || *value == L'\0')
        return; // reported with the environment
    const std::string directory = from_wide(value);
    if (is_directory(directory))
        check_log_writable(findings, directory);
    check_log_space(findings, directory);
}

// The machine's switch, which a user's SecurityChecks key hides whenever it
// exists: that user's loads read the user's value, or none (off).
void check_switch_shadowing(std::vector<Finding> &findings, const Origin &origin, int read)
{
    DWORD machine = 0, size = sizeof machine;
    const bool machine_set = system_calls.RegGetValueW(HKEY_LOCAL_MACHINE,
                                          to_wide(std::string(kCommonKey) + "\\" ZEL_SECURITY_CHECKS_SUBKEY).c_str(),
                                          L"" ZEL_SIGNATURE_SWITCH_VALUE, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY,
                                          nullptr, &machine, &size) == ERROR_SUCCESS;
    if (!origin.user_key || !machine_set)
        return;
    if (origin.hidden_machine || read != int(machine))
        findings.push_back({"signature.hidden", Verdict::Warn,
                            "the user's SecurityChecks key hides the machine's VerifySignature (" +
                                std::to_string(machine) + "): this user's loads read " + std::to_string(read) +
                                "; remove that key or set the same value"});
}

// May add up to three findings: one on the stored type, one on the number in force, and one on a
// hidden machine value. A wrong type does not stop the rest, because the library still reads a
// number from it.
void check_signature_switch(std::vector<Finding> &findings)
{
    const Origin origin = origin_of(ZEL_SECURITY_CHECKS_SUBKEY, ZEL_SIGNATURE_SWITCH_VALUE);
    // The library takes the first four bytes of any type as the number.
    if (origin.found && origin.type != REG_DWORD)
        findings.push_back({"signature.type", Verdict::Warn,
                            "VerifySignature is stored as " + registry_type_name(origin.type) + " in " + origin.hive() +
                                ": the library reads its first four bytes as a number; store it as REG_DWORD"});
    // ZELRegClose is the deleter, so the handle is released however the function is left, and a
    // null handle is not passed to it.
    std::unique_ptr<RegistryHandle, decltype(&ZELRegClose)> common(ZELRegOpen(ZEL_COMMON_COMPONENT, 1), ZELRegClose);
    const int value = ZELRegGetInt(common.get(), ZEL_SECURITY_CHECKS_SUBKEY, ZEL_SIGNATURE_SWITCH_VALUE, 0);
    // This must come before the next case, which also matches the value 1 and would report OK
    // although the refusals have nowhere to go.
    if (value == ZEL_SIGNATURE_CHECK && ZELGetenv(ZEL_ENV_IVORNLOG) == nullptr)
        findings.push_back({"signature.switch", Verdict::Warn,
                            "VerifySignature is 1, but IVORNLOG is not set: signature refusals are logged nowhere"});
    else if (value == ZEL_SIGNATURE_CHECK)
        findings.push_back({"signature.switch", Verdict::Ok,
                            "VerifySignature is 1: libraries loaded through ZELLoadLibraryEx with a request are "
                            "checked, and refusals go to VERIFYSIGN.LOG (loads go ahead)"});
    else if (value == ZEL_NO_SIGNATURE_CHECK)
        findings.push_back({"signature.switch", Verdict::Ok,
                            "VerifySignature is off: no signature is checked when libraries load"});
    else
        findings.push_back({"signature.switch", Verdict::Warn, "VerifySignature is " + std::to_string(value) +
                                                                   ", which counts as off: set 1 to check signatures, "
                                                                   "0 to say off"});
    // Passes on the number the library itself read, so the comparison with the machine's value is
    // about what this user's loads get.
    check_switch_shadowing(findings, origin, value);
}

void check_shadowing(std::vector<Finding> &findings)
{
    // Either key alone is no finding; the warning needs both, as only then can the user's key hide
    // something.
    if (key_exists(HKEY_CURRENT_USER, kCommonKey) && key_exists(HKEY_LOCAL_MACHINE, kCommonKey))
        findings.push_back({"registry.user-common", Verdict::Warn,
                            std::string("a per-user Common key exists beside the machine's: the suite reads the ") +
                                "user's keys below it and none of the machine's values they lack; remove it unless " +
                                "that is wanted"});
}

} // namespace

int run_doctor(const Args &args)
{
    expect_no_arguments(args, "doctor");
    ZELInit();
    std::vector<Finding> findings;
    check_environment(findings);
    check_path_folders(findings);
    check_log_directory(findings);
    check_signature_switch(findings);
    check_shadowing(findings);

    size_t counts[3] = {};
    Table table;
    Json checks = Json::array();
    for (const Finding &finding : findings) {
        ++counts[int(finding.verdict)];
        table.add({column(finding.verdict), finding.text});
        checks.push(Json::object()
                        .set("id", Json::string(finding.id))
                        .set("verdict", Json::string(word(finding.verdict)))
                        .set("finding", Json::string(finding.text)));
    }
    const bool failed = counts[int(Verdict::Fail)] != 0 || (args.has("--strict") && counts[int(Verdict::Warn)] != 0);
    const std::string summary = std::to_string(findings.size()) + " checks: " + std::to_string(counts[0]) + " OK, " +
                                std::to_string(counts[1]) + " WARN, " + std::to_string(counts[2]) + " FAIL";
    if (args.has("--json")) {
        out(Json::object()
                .set("checks", std::move(checks))
                .set("ok", Json::number(counts[0]))
                .set("warn", Json::number(counts[1]))
                .set("fail", Json::number(counts[2]))
                .set("passed", Json::boolean(!failed))
                .text() +
            "\n");
    } else {
        table.print();
        out(summary + "\n");
    }
    return failed ? kFailed : kSuccess;
}

extern const Command kDoctorCommand = {"doctor", "doctor [--strict] [--json]", "checks the installation",
     "Checks every environment value (its type, that it is a full path to an existing directory with no\n"
     "quotes or spaces at its ends, and what narrow callers get), that IVORNPATH and IVORNPATH32 agree, the\n"
     "sub-folders the path identifiers lead to, that the log writers can write in the log directory (FAIL\n"
     "with the reason, such as a name the ANSI code page cannot hold or a full disk) and its free space,\n"
     "the signature switch and its type, and per-user keys that hide the machine's: one line per finding\n"
     "with OK, WARN or FAIL and what to do, then a summary line.  With --json each finding carries a\n"
     "stable id (env.IVORNLOG, path.193, log.writable, log.space, ...) and \"passed\" is false on any FAIL.\n"
     "Exits with 1 when something failed, and with --strict also when something gave a warning.",
    {{"--json", false}, {"--strict", false}},
    run_doctor};

} // namespace zeltool
