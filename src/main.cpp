// korvantim: the gateway between the dispatch database and the TIM vehicle host.
#include "app/gateway.h"
#include "app/service.h"
#include "app/shutdownsignal.h"
#include "app/windowsservice.h"
#include "metrics/statusserver.h"

#ifdef KORVAN_WITH_GUI
#include "ui/mainwindow.h"

#include <QApplication>
#endif

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Looks for an exact whole argument, before any application object exists, because the kind of
// application object depends on these flags.
bool hasArgument(int argc, char **argv, const char *name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

// Qt aborts when the window system cannot be reached; say what to do instead.
bool displayAvailable()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // On Unix other than macOS, a window is possible only when one of these names a platform or a
    // display. Elsewhere a display is taken as present.
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    // Help and version only print and exit, so they skip the display check and never get a window.
    const bool info = hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h")
                   || hasArgument(argc, argv, "--version") || hasArgument(argc, argv, "-v");
    const bool checkUpdate = hasArgument(argc, argv, "--check-update");
    const bool service = hasArgument(argc, argv, "--service");
    const bool serviceSetup = hasArgument(argc, argv, "--install-service") || hasArgument(argc, argv, "--remove-service");
    // Every mode that prints and exits, or runs as a service, works without a window.
    bool headless = hasArgument(argc, argv, "--headless") || checkUpdate || service || serviceSetup
                 || hasArgument(argc, argv, "--hash-password");
#ifndef KORVAN_WITH_GUI
    headless = true;
#endif
    // Exit code 2 is used here and below for a start that cannot go on.
    if (!headless && !info && !displayAvailable()) {
        std::fprintf(stderr, "korvantim: no display to show the window on.\n"
                             "Run it without a window with: korvantim --headless [--dir DIR]\n");
        return 2;
    }

#ifdef Q_OS_WIN
    // Started from the desktop, the window needs no console: let go of one made only for it.
    DWORD consoleProcesses[2];
    // A count of 1 means this process is the console's only user, so the console was opened just
    // for it. Started from a shell, the count is at least 2 and the console stays.
    if (!headless && !info && GetConsoleProcessList(consoleProcesses, 2) == 1)
        FreeConsole();
#endif

    std::unique_ptr<QCoreApplication> app;
#ifdef KORVAN_WITH_GUI
    // QApplication only when a window will be shown. Help and version get a core application, so
    // they also work without a display.
    if (!headless && !info)
        app = std::make_unique<QApplication>(argc, argv);
#endif
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvantim"));
    QCoreApplication::setApplicationVersion(Gateway::version());
    // No application display name: on X11 and Wayland the toolkit would append it to every
    // window title, and the captions must read exactly as the operator knows them.

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Gateway between the taxi-dispatch database and the TIM vehicle host (RAMSERV).\n"
        "Settings are read from KorvanTim.xml in the program directory and saved there at the end."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption headlessOption(QStringLiteral("headless"),
                                            QStringLiteral("Run without a window; every log line goes to standard output. "
                                                           "SIGTERM or SIGINT (on Windows Ctrl-C, Ctrl-Break or closing "
                                                           "the console) shuts the gateway down in order; SIGHUP reads "
                                                           "KorvanTim.xml again."));
    const QCommandLineOption dirOption(QStringLiteral("dir"),
                                       QStringLiteral("The program directory with KorvanTim.xml and the working "
                                                      "directories (default: the directory of the executable)."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption checkUpdateOption(
        QStringLiteral("check-update"),
        QStringLiteral("Ask the update server (UpdateURL_Text) for a newer version, print what the window would show "
                       "and exit: 0 a newer version exists, 1 none, 2 no answer (no update server configured, or its "
                       "information could not be read). Nothing is downloaded and the settings are not written."));
    const QCommandLineOption hashPasswordOption(
        QStringLiteral("hash-password"),
        QStringLiteral("Read a password from standard input and print the form MetricsPassword_Text keeps it in "
                       "(PBKDF2-SHA256 with a salt), then exit."));
    const QCommandLineOption serviceOption(
        QStringLiteral("service"),
        QStringLiteral("Run headless as the Windows service KorvanTim; only the service control manager starts it so."));
    const QCommandLineOption installServiceOption(
        QStringLiteral("install-service"),
        QStringLiteral("Windows: install the service KorvanTim, started automatically, that runs this program with "
                       "--service and --dir (the program directory), then exit."));
    const QCommandLineOption removeServiceOption(QStringLiteral("remove-service"),
                                                 QStringLiteral("Windows: remove the service KorvanTim, then exit."));
    parser.addOption(headlessOption);
    parser.addOption(dirOption);
    parser.addOption(checkUpdateOption);
    parser.addOption(hashPasswordOption);
    parser.addOption(serviceOption);
    parser.addOption(installServiceOption);
    parser.addOption(removeServiceOption);
    // Help, version and an unknown option are handled here, and the program ends.
    parser.process(*app);

    // A relative --dir is resolved against the current directory, so every later path is absolute.
    const QString programDir = parser.isSet(dirOption) ? QDir(parser.value(dirOption)).absolutePath()
                                                       : QCoreApplication::applicationDirPath();
    if (!QDir(programDir).exists()) {
        std::fprintf(stderr, "korvantim: program directory %s does not exist\n", qPrintable(programDir));
        return 2;
    }

    // Declared before the gateway, so that it is still there for whatever the gateway logs
    // while it is destroyed.
    QTextStream out(stdout);
    // Handled before the gateway is built, so nothing is read or started. Only the first line of
    // input counts, and an empty one exits with 2.
    if (parser.isSet(hashPasswordOption)) {
        QTextStream in(stdin);
        const QString password = in.readLine();
        if (password.isEmpty()) {
            std::fprintf(stderr, "korvantim: no password on standard input\n");
            return 2;
        }
        out << passwordHash(password) << '\n';
        out.flush();
        return 0;
    }
    // Install and remove report their outcome through ok; a failure exits with 1 after its message
    // is printed.
    if (serviceSetup) {
        bool ok = false;
        out << (parser.isSet(installServiceOption) ? WindowsService::install(programDir, &ok) : WindowsService::remove(&ok))
            << '\n';
        out.flush();
        return ok ? 0 : 1;
    }
    // --service without a service control manager to connect to exits with 2 and points to
    // --install-service.
    if (service && !WindowsService::connect()) {
        std::fprintf(stderr, "korvantim: --service is for the Windows service control manager; "
                             "install the service with --install-service\n");
        return 2;
    }
    const Clock clock;
    const Regional regional = Regional::system();
    Gateway gateway(programDir, clock, regional);
    // The update check prints its report alone; a running gateway prints every log line.
    if (headless && !checkUpdate) {
        // Under systemd each line carries its priority for the journal and stays one entry:
        // its line breaks (a received CR LF) are written as \r and \n.
        if (stdoutIsJournal()) {
            // The gateway is the context, so the connection ends when the gateway is destroyed.
            // out, declared earlier, outlives it.
            QObject::connect(&gateway.log(), &Log::logged, &gateway, [&out](const QString &text, Log::Priority priority) {
                QString entry = text;
                // Escaping CR and LF as backslash sequences keeps a text of several lines as one
                // journal entry.
                entry.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
                out << journalPrefix(priority) << entry << '\n';
                out.flush();
            });
        } else {
            // The lines arrive already split and stamped, so each goes out as is, and the priority
            // is not used.
            QObject::connect(&gateway.log(), &Log::linesAdded, &gateway, [&out](const QStringList &lines) {
                for (const QString &line : lines)
                    out << line << '\n';
                out.flush();
            });
        }
    }
    // Exit codes: 0 a newer version, 1 none, 2 no answer. The settings are not written because
    // this branch returns before the save at the end.
    if (checkUpdate) {
        // Reads the settings and asks; starts nothing of the gateway.
        gateway.readSettings();
        UpdateCheck *check = gateway.update().check(&gateway);
        UpdateCheckResult result;
        // No context object is given. The lambda writes result through a reference that stays
        // valid while exec runs, and quit ends that loop.
        QObject::connect(check, &UpdateCheck::finished, [&](const UpdateCheckResult &r) {
            result = r;
            QCoreApplication::quit();
        });
        app->exec();
        out << checkReport(result);
        out.flush();
        return checkExitCode(result);
    }

    // Built only after the update-check branch has returned, so the check starts nothing of the
    // gateway.
    gateway.create();
    // Without a window there is nowhere else to show a configuration problem, so it also goes to
    // standard error.
    if (headless && !gateway.configProblem().isEmpty())
        std::fprintf(stderr, "korvantim: %s\n", qPrintable(gateway.configProblem()));

    int rc = 0;
    ShutdownSignal signal;
    if (headless) {
        // Headless, a shutdown signal shuts the gateway down at once, in place of the window's
        // confirmation, and then ends the event loop.
        QObject::connect(&signal, &ShutdownSignal::requested, [&] {
            // The operator's question is answered yes.
            gateway.shutdown();
            QCoreApplication::quit();
        });
        // Only headless runs read the configuration again on SIGHUP.
        QObject::connect(&signal, &ShutdownSignal::reloadRequested, &gateway, &Gateway::reloadConfiguration);
        out << Gateway::caption() << " - " << programDir << '\n';
        out.flush();
        gateway.show();
        rc = app->exec();
    } else {
#ifdef KORVAN_WITH_GUI
        MainWindow window(gateway);
        // With a window, the signal goes to the window's confirmed shutdown instead of straight to
        // the gateway.
        QObject::connect(&signal, &ShutdownSignal::requested, &window, &MainWindow::shutDownConfirmed);
        // The window's controls show the settings as they are: the file is read again at the
        // next start only.
        QObject::connect(&signal, &ShutdownSignal::reloadRequested, &gateway, [&gateway] {
            gateway.log().Logger(QStringLiteral("M-> Configuratiebestand niet opnieuw gelezen: dat doet het venster niet; "
                                                "de instellingen gelden tot de volgende start"));
        });
        window.show();
        rc = app->exec();
#endif
    }
    // Runs after either event loop ends: the settings are copied if that has not happened yet,
    // then saved.
    if (!gateway.settingsCopied())
        gateway.copySettings();
    gateway.saveConfiguration();
    ShutdownSignal::finished();
    // The event loop's return code is passed on as the service's exit status.
    WindowsService::stopped(rc);
    return rc;
}
