/*
 * Starts the program by parsing the command line, with switch names case-insensitive, and taking
 * one branch in a fixed order. Help and version print and end. CheckSwitches rejects bad switches
 * with status 2. Manifest checks and schedule commands run next, before any settings or display.
 * After that the language, the stored executable name and the workspace are settled. Register,
 * unregister and headless runs end there. Otherwise the single-instance channel decides whether
 * this process becomes the instance with the window, or forwards its request to the one running.
 * The workspace lives in a file-level string that Run fills and the static Workspace returns.
 */
#include "app/ui/ClipHarvestApp.h"

#include "app/core/AppMessages.h"
#include "app/core/AppSettings.h"
#include "app/core/CmdLineParser.h"
#include "app/core/DisplayProbe.h"
#include "app/core/DownloaderRequest.h"
#include "app/core/HeadlessFront.h"
#include "app/core/ManifestVerifier.h"
#include "app/core/MultiLanguage.h"
#include "app/core/ProductVersion.h"
#include "app/core/QuitSignal.h"
#include "app/core/RequestChannel.h"
#include "app/core/RequestReceiver.h"
#include "app/core/RunnerInstaller.h"
#include "app/core/ScheduleCommands.h"
#include "app/core/StringTable.h"
#include "app/core/TaskQueue.h"
#include "app/ui/ClipHarvestDlg.h"
#include "app/ui/DownloaderWizard.h"
#include "app/ui/WizardLauncher.h"
#include "platform/MessageTarget.h"
#include "platform/ProgramPath.h"
#include "resources/StringIds.h"
#include "sequences/control/Registration.h"
#include "sequences/control/VTSequencesCtrl.h"
#include "platform/ComponentRegistry.h"

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {
// Stays empty until Run settles it, so Workspace() called earlier returns an empty string.
std::string g_workspace;

// The switches the program knows; any other is a mistake worth saying.
constexpr const char* kSwitches[] = {"file", "cameras", "center", "language", "register", "unregister",
                                     "headless", "help", "version", "verify"};
// Switches whose value fills a 260-byte field of a request.
constexpr const char* kFieldSwitches[] = {"file", "cameras", "center"};

// An absent switch and an empty one both give "", so a missing -cameras hands the wizard an empty
// path.
std::string Value(const CCmdLineParser& switches, const char* name)
{
    const std::string* value = switches.GetKey(name);
    return value ? *value : std::string();
}

// Falls back to argv[0] when the running program's path cannot be found.
std::string ExecutablePath(const char* argv0)
{
    const std::string self = RunningProgramPath();
    return self.empty() ? std::string(argv0) : self;
}

// Every log line goes to standard error with the prefix "clipharvest: ".
void Log(const std::string& line)
{
    std::fprintf(stderr, "clipharvest: %s\n", line.c_str());
}
} // namespace

// QApplication keeps a reference to argc, so the member m_argc must outlive the Qt application; it
// does, since that application lives inside Run.
CClipHarvestApp::CClipHarvestApp(int argc, char** argv)
    : m_argc(argc), m_argv(argv), m_executable(ExecutablePath(argv[0])), m_language(std::make_unique<CMultiLanguage>())
{
}

// Defined here, where CMultiLanguage is complete, so the unique_ptr can destroy it.
CClipHarvestApp::~CClipHarvestApp() = default;

const std::string& CClipHarvestApp::Workspace()
{
    return g_workspace;
}

std::string CClipHarvestApp::HelpText()
{
    return "Usage: clipharvest [SWITCH]...\n"
           "Downloads recordings of video recorders and exports them as stamped AVI files.\n"
           "Switches start with \"-\" or \"/\" (\"-file:PATH\", \"/file:\\\"PATH\\\"\") or \"--\" (\"--file=PATH\").\n"
           "\n"
           "  -file:PATH        run the task file PATH: its cameras are queued in the running\n"
           "                    instance (started when none runs), the window shows them\n"
           "  -cameras:PATH     offer the cameras of PATH (a task file) in the wizard\n"
           "  -center:NAME      the center name the wizard starts with\n"
           "  -language:ID      the language of this start (1033 English, 3082 Spanish, ...)\n"
           "  -register         record the program and its sequences control, install what\n"
           "                    starts scheduled downloads every minute (a systemd user timer,\n"
           "                    else a crontab line; neither: exit status 1), then end\n"
           "  -unregister       forget where the program is installed, remove that timer or\n"
           "                    crontab line (other lines stay), then end\n"
           "  --headless        run the task file of -file without a window, tray or wizard\n"
           "                    (no display needed; several may run at once): lists, downloads\n"
           "                    and exports each camera's recordings, shows each task on standard\n"
           "                    error and prints the videos written; SIGINT or SIGTERM cancel\n"
           "                    every task (after SIGTERM the downloads stay for a later run)\n"
           "\n"
           "Schedules (no display needed; \"-name:value\" works as well as \"--name=value\"):\n"
           "  --schedule=KIND -file:PATH --at=\"YYYY-MM-DD HH:MM\"\n"
           "                    run the task file PATH once, daily, weekly or monthly (KIND)\n"
           "                    from that local time on; prints the work item's name and its\n"
           "                    next run. With daily and weekly: --every=N (days 1-365, weeks\n"
           "                    1-60); weekly: --days=mon,...,sun; monthly: --days=D (1-31), or\n"
           "                    --days=WEEKDAY with --weeks=1|2|3|4|last, and --months=jan,...,dec\n"
           "                    or all (the default); recurring kinds: --until=YYYY-MM-DD\n"
           "  --schedules       list the work items: trigger, next run, last run and its result\n"
           "                    and log, task file; --json: one JSON object a line\n"
           "  --unschedule=NAME remove the work item NAME (1 when there is none)\n"
           "  --run-due         start every work item that is due now (the timer that -register\n"
           "                    installs runs this every minute); exit 0 when the pass ran, even\n"
           "                    when an item could not start (that is logged and recorded), 1\n"
           "                    when it could not run\n"
           "\n"
           "Exports (no display needed):\n"
           "  --verify=MANIFEST check an exported video against the manifest written beside it\n"
           "                    (NAME.avi.manifest.json): the video's size, SHA-256 and picture\n"
           "                    count, and each downloaded file still there; prints OK, MISMATCH\n"
           "                    or MISSING per file and the manifest's own SHA-256. Exit status\n"
           "                    0 when the video is there and everything present matches, 1\n"
           "                    otherwise, 2 when the manifest cannot be read\n"
           "\n"
           "  --help            show this text and end\n"
           "  --version         show the version and end\n"
           "\n"
           "Without switches the running instance opens its wizard; a second start hands its\n"
           "request to the instance of the same user and ends (0 delivered, 1 not delivered).\n"
           "Exit status 2: a bad command line, or no display for the window (use --headless).\n"
           "A headless run ends with 0 when every task completed, else with the worst outcome:\n"
           "1 error, 4 wrong password, 3 cancelled, 5 nothing recorded in the interval.\n";
}

// Runs its checks in order and stops at the first failure, logging it and returning kUsage. The
// order is: unknown names, too-long field values, empty --verify, empty -file, and --headless
// without -file.
int CClipHarvestApp::CheckSwitches(const CCmdLineParser& switches) const
{
    for (const auto& [name, value] : switches.Keys()) {
        const auto known = [&](const char* switchName) { return name == switchName; };
        // A name must appear in neither this file's list nor the schedule commands' list to be
        // refused.
        if (std::none_of(std::begin(kSwitches), std::end(kSwitches), known) &&
            std::none_of(std::begin(CScheduleCommands::kSwitches), std::end(CScheduleCommands::kSwitches), known)) {
            Log("unknown switch \"" + name + "\" (see clipharvest --help)");
            return kUsage;
        }
    }
    for (const char* name : kFieldSwitches) {
        const std::string* value = switches.GetKey(name);
        // A value exactly kMaxTextLength bytes long passes; one byte more is refused.
        if (value && value->size() > CDownloaderRequest::kMaxTextLength) {
            Log(std::string("the value of -") + name + " is longer than " +
                std::to_string(CDownloaderRequest::kMaxTextLength) + " bytes");
            return kUsage;
        }
    }
    if (const std::string* manifest = switches.GetKey("verify"); manifest && manifest->empty()) {
        Log("--verify needs the path of an export's manifest (--verify=NAME.avi.manifest.json)");
        return kUsage;
    }
    const std::string* file = switches.GetKey("file");
    if (file && file->empty()) {
        Log("-file needs the path of a task file (-file:PATH)");
        return kUsage;
    }
    // Only the presence of -file is checked here; an empty -file was already refused above.
    if (switches.HasKey("headless") && !file) {
        Log("--headless needs a task file (-file:PATH)");
        return kUsage;
    }
    return kOk;
}

int CClipHarvestApp::Run()
{
    const CCmdLineParser switches(m_argc, m_argv, CCmdLineParser::Names::CaseInsensitive);
    // Help and version are answered before any check, so they work even beside unknown switches.
    if (switches.HasKey("help")) {
        std::fputs(HelpText().c_str(), stdout);
        return kOk;
    }
    if (switches.HasKey("version")) {
        std::printf("clipharvest %s\n", CLIPHARVEST_VERSION_TEXT);
        return kOk;
    }
    if (const int status = CheckSwitches(switches); status != kOk)
        return status;
    // Checking an export needs neither a display, nor settings, nor the recorder.
    if (const std::string* manifest = switches.GetKey("verify"))
        return CManifestVerifier::Run(*manifest, stdout, stderr);
    // Schedules need neither a display nor the settings of the window.
    if (CScheduleCommands::Handles(switches))
        return CScheduleCommands(switches, m_executable).Run();

    // The branches above neither read nor write the settings; everything below does.
    ChooseLanguage(switches);
    // The machine's key may be closed to this user: that is no failure.
    CAppSettings::WriteExecutableName(m_executable);
    // Settled before every remaining branch, so register, headless and the window all see the
    // workspace.
    g_workspace = CAppSettings::Workspace();
    // With both switches given, unregister wins.
    if (switches.HasKey("register") || switches.HasKey("unregister"))
        return Register(switches.HasKey("unregister"));
    // A headless run never opens the single-instance channel, so several can run at once.
    if (switches.HasKey("headless"))
        return RunHeadless(Value(switches, "file"));

    CRequestChannel channel;
    std::string error;
    if (!channel.Open(error)) {
        // Without the channel this start can neither forward nor be found: it runs alone.
        Log("the single-instance channel cannot be opened: " + error);
        return RunInstance(nullptr, switches);
    }
    // An instance that ends just now lets the second try become the instance.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (channel.BecomeInstance())
            return RunInstance(&channel, switches);
        const int status = Forward(channel, switches);
        if (status != -1)
            return status;
    }
    Log("no running instance answers and none can be started");
    return kFailed;
}

void CClipHarvestApp::ChooseLanguage(const CCmdLineParser& switches)
{
    const std::string* value = switches.GetKey("language");
    // The default is set before preferences are added; Load picks the language here, and Apply
    // runs later, once a Qt application exists.
    m_language->SetDefaultLanguage(CMultiLanguage::kSpanishSpain);
    for (uint32_t id : LanguagePreferences(value ? value->c_str() : nullptr, CAppSettings::StoredLanguage(),
                                           SystemLanguage()))
        m_language->AddPreference(id);
    m_language->Scan(m_executable);
    m_language->Load();
}

// Unregistering forgets the executable name before removing the runner. Registering stops with
// kFailed before touching the runner when the control cannot be registered.
int CClipHarvestApp::Register(bool unregister) const
{
    if (unregister)
        CAppSettings::DeleteExecutableName();
    else if (DllRegisterServer() != CComponentRegistry::kOk) {
        Log("the sequences control cannot be registered");
        return kFailed;
    } else {
        std::printf("%s registered: %s\n", CVTSequencesCtrl::kProgId,
                    CComponentRegistry::LibraryOf(CVTSequencesCtrl::kProgId).c_str());
    }
    // What starts the scheduled downloads every minute comes and goes with the registration.
    const CRunnerInstaller::Outcome runner =
        unregister ? CRunnerInstaller::Uninstall() : CRunnerInstaller::Install(m_executable);
    // Notes are printed before the outcome is checked, so they appear even when installing or
    // removing fails.
    for (const std::string& note : runner.notes)
        std::printf("%s\n", note.c_str());
    if (!runner.ok) {
        Log(runner.error);
        return kFailed;
    }
    return kOk;
}

int CClipHarvestApp::Forward(CRequestChannel& channel, const CCmdLineParser& switches) const
{
    // -file wins: with it, -cameras and -center are not sent.
    const CDownloaderRequest request = switches.HasKey("file")
                                           ? CDownloaderRequest::File(Value(switches, "file"))
                                           : CDownloaderRequest::Wizard(Value(switches, "cameras"), Value(switches, "center"));
    const SendResult result = channel.Send(request);
    // Accepted gives 0 and no instance gives -1; any other status logs the channel's message and
    // gives 1.
    switch (result.status) {
    case SendStatus::Accepted:
        return kOk;
    case SendStatus::NoInstance:
        return -1;
    default:
        Log(result.message);
        return kFailed;
    }
}

int CClipHarvestApp::RunHeadless(const std::string& taskFile)
{
    // Set before the QGuiApplication is built, since the platform plugin is chosen at
    // construction; it replaces any value already in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(m_argc, m_argv);
    m_language->Apply();
    CHeadlessFront front;
    return front.Run(taskFile);
}

int CClipHarvestApp::RunInstance(CRequestChannel* channel, const CCmdLineParser& switches)
{
    // The display check comes before the QApplication, so a missing display ends with kUsage and a
    // message instead of a Qt abort.
    if (std::string reason; !CanOpenDisplay(reason)) {
        Log("no display to show the window on (" + reason +
            "); run a task file without one with: clipharvest --headless -file:PATH");
        return kUsage;
    }
    QApplication application(m_argc, m_argv);
    // The program ends only through the window's closeEvent, which calls quit; closing a wizard or
    // dialog while the window sits hidden in the tray must not end it.
    application.setQuitOnLastWindowClosed(false);
    m_language->Apply();

    CClipHarvestDlg window;
    window.SetLanguages(m_language.get());
    // The error was already shown to the user by the window.
    if (!window.CreateControl())
        return kFailed;
    CWizardLauncher wizards(&window);
    // A finished wizard's task is queued or scheduled at once, while the wizard still exists.
    QObject::connect(&wizards, &CWizardLauncher::Finished, &window,
                     [&window](CDownloaderWizard* wizard) { window.ProcessWizard(wizard->Outcome()); });
    // Wizard errors are only logged, never shown in a dialog.
    const auto openWizard = [&](const std::string& cameras, const std::string& center) {
        std::string error;
        wizards.Launch(cameras, center, error);
        if (!error.empty())
            Log(error);
    };

    // A task file given at start is queued before the window is up; its rows come with it.
    const std::string* file = switches.GetKey("file");
    window.Queue().SetShowFlag(file != nullptr);
    if (file)
        window.RunTaskFile(*file);
    window.OnInitDialog();
    // With a tray and no task file, the window starts hidden and lives in the tray.
    if (file || !window.HasTray())
        window.ShowAndRaise();
    // Called at every start of the instance; without -cameras or -center it gets empty strings.
    openWizard(Value(switches, "cameras"), Value(switches, "center"));

    // lParam points to a request or to a path depending on the message; any other message is
    // ignored and answered with 0.
    CMessageTarget requests([&](uint32_t message, uintptr_t, intptr_t lParam) -> intptr_t {
        if (message == AppMessage::WizardRequest) {
            const auto* request = reinterpret_cast<const CDownloaderRequest*>(lParam);
            Log("request: open the wizard (cameras \"" + request->CameraFile() + "\", center \"" + request->Center() + "\")");
            openWizard(request->CameraFile(), request->Center());
        } else if (message == AppMessage::RunTaskFile) {
            const auto* path = reinterpret_cast<const std::string*>(lParam);
            Log("request: run the task file " + *path);
            window.RunForwardedTaskFile(*path);
        }
        return 0;
    });
    std::unique_ptr<CRequestReceiver> receiver;
    // Alone, with no channel, nothing can reach this instance, so no receiver is made.
    if (channel)
        receiver = std::make_unique<CRequestReceiver>(*channel, requests.Port());

    CQuitSignal quit;
    // The quit signal closes the window the same way the Exit command does, so placement is saved
    // and tasks removed before the loop ends.
    QObject::connect(&quit, &CQuitSignal::Received, &window, &CClipHarvestDlg::Exit);
    Log(std::string(channel ? "running instance" : "running alone") + " (pid " + std::to_string(::getpid()) + ")");
    // The menu's wizard opens with no camera file and no center.
    QObject::connect(&window, &CClipHarvestDlg::WizardRequested, &window, [&] { openWizard("", ""); });
    const int status = application.exec();
    // Stops delivering requests as soon as the event loop has ended.
    receiver.reset();
    // Any non-zero status of the event loop becomes kFailed.
    return status == 0 ? kOk : kFailed;
}
