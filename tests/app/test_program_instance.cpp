// The program as a user starts it: files on the command line, a second launch
// handing its file over, the quit signals, and the installed program.
#include "PlayerFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

using apptest::Q;
using apptest::WaitFor;

namespace {

class Program : public testing::Test {
protected:
    // A player process with its own settings and runtime folders; the
    // engine's log goes to its error output.
    std::unique_ptr<QProcess> Start(const QString &program, const QStringList &arguments) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("GST_DEBUG"), QStringLiteral("Qvnkit:5"));
        env.insert(QStringLiteral("GST_DEBUG_NO_COLOR"), QStringLiteral("1"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        QProcess *p = process.get();
        QObject::connect(p, &QProcess::readyReadStandardError, p,
                         [this, p] { logs[p] += p->readAllStandardError(); });
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }
    bool WaitLog(QProcess *p, const QString &text) {
        return WaitFor([&] { return logs[p].contains(text.toUtf8()); }, std::chrono::seconds(60));
    }
    // The engine was told to play `clip`.
    static QString Playing(const QString &clip) {
        return QStringLiteral("Setting URI to file:///") + clip;
    }
    bool WaitExit(QProcess *p) {
        return WaitFor([&] { return p->state() == QProcess::NotRunning; },
                       std::chrono::seconds(60));
    }
    QString Settings() const {
        QFile file(config.path() + QStringLiteral("/Vireo/VireoEnv.ini"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir config;
    QTemporaryDir runtime;
    std::map<QProcess *, QByteArray> logs;
    const QString program = QStringLiteral(VIREO_PROGRAM_FILE);
};

TEST_F(Program, ASecondLaunchHandsItsFileToTheRunningOneAndEndsWithZero) {
    const QString red = Q(apptest::SolidClip("program-red.mkv", 0xffff0000, 6));
    const QString blue = Q(apptest::SolidClip("program-blue.mkv", 0xff0000ff, 6));
    auto first = Start(program, {red});
    ASSERT_TRUE(WaitLog(first.get(), Playing(red))) << logs[first.get()].right(2000).constData();
    // Relative, as a shell hands it over: the running instance gets it absolute.
    auto second = std::make_unique<QProcess>();
    second->setWorkingDirectory(QFileInfo(blue).path());
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        second->setProcessEnvironment(env);
    }
    second->start(program, {QFileInfo(blue).fileName()});
    ASSERT_TRUE(WaitExit(second.get()));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(WaitLog(first.get(), Playing(blue)));
    EXPECT_EQ(first->state(), QProcess::Running);
    kill(static_cast<pid_t>(first->processId()), SIGTERM);
    ASSERT_TRUE(WaitExit(first.get()));
    EXPECT_EQ(first->exitCode(), 0);
}

struct SignalCase {
    const char *name;
    int signal;
};
class ProgramSignal : public Program, public testing::WithParamInterface<SignalCase> {};

TEST_P(ProgramSignal, EndsWithZeroAfterOneTearDown) {
    const QString clip = Q(apptest::SolidClip("program-green.mkv", 0xff00ff00, 6));
    auto p = Start(program, {clip});
    ASSERT_TRUE(WaitLog(p.get(), Playing(clip)));
    kill(static_cast<pid_t>(p->processId()), GetParam().signal);
    ASSERT_TRUE(WaitExit(p.get()));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    // The engine was shut down once, the settings were written.
    EXPECT_EQ(logs[p.get()].count("Freeing CustomData at"), 1);
    const QString settings = Settings();
    EXPECT_TRUE(settings.contains(QStringLiteral("[UserInfo]\nUserGuid={")));
    EXPECT_TRUE(settings.contains(QStringLiteral("[SizeAndPosition]\nXPos=")));
    EXPECT_TRUE(settings.contains(QStringLiteral("[EnvSetting]\nLanguageIndex=0\n")));
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignal,
                         testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                         SignalCase{"SIGHUP", SIGHUP}),
                         [](const testing::TestParamInfo<SignalCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Program, InstallsIntoAPrefixAndTheInstalledProgramPlays) {
    QTemporaryDir prefix;
    ASSERT_EQ(apptest::InstallBuildInto(prefix.path()), QString());
    const QString root = prefix.path();
    for (const char *file : {"/lib/vireo/Vireo", "/lib/vireo/Frameworks/Qvnkit.framework/Qvnkit",
                             "/share/applications/vireo.desktop",
                             "/share/icons/hicolor/scalable/apps/vireo.svg"})
        EXPECT_TRUE(QFileInfo(root + QLatin1String(file)).isFile()) << file;
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/lib/vireo/Languages")).isDir());
    EXPECT_EQ(QFileInfo(root + QStringLiteral("/bin/vireo")).symLinkTarget(),
              QFileInfo(root + QStringLiteral("/lib/vireo/Vireo")).canonicalFilePath());

    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"),
                   {root + QStringLiteral("/share/applications/vireo.desktop")});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData();

    const QString clip = Q(apptest::SolidClip("program-installed.mkv", 0xffffff00, 6));
    auto p = Start(root + QStringLiteral("/bin/vireo"), {clip});
    EXPECT_TRUE(WaitLog(p.get(), Playing(clip))) << logs[p.get()].right(2000).constData();
    kill(static_cast<pid_t>(p->processId()), SIGTERM);
    ASSERT_TRUE(WaitExit(p.get()));
    EXPECT_EQ(p->exitCode(), 0);
}

} // namespace
