// The program in a Wayland desktop session with XWayland (weston, whose own
// window manager runs the X11 windows), nothing forced: the picture on the
// screen the compositor draws, filling its view right under the menu bar
// from the first file to the next, keys, the quit signal; and without an X
// display, one line and an error.
#include "PlayerFixture.h"
#include "WestonSession.h"
#include "XInput.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <memory>

// After Qt: Xlib's macros clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using apptest::Q;
using testsupport::WaitFor;

namespace {

using Colour = std::function<bool(unsigned long pixel)>;

bool Red(unsigned long p) { return (p >> 16 & 0xff) > 200 && (p >> 8 & 0xff) < 60 && (p & 0xff) < 60; }
bool Blue(unsigned long p) { return (p >> 16 & 0xff) < 60 && (p >> 8 & 0xff) < 60 && (p & 0xff) > 200; }

// The bounding box of the pixels of `colour` in `area` of the test's X
// server, as the compositor last drew them there; empty when there are none.
QRect FindOnScreen(const QRect &area, const Colour &colour) {
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    QRect box;
    if (XImage *image = XGetImage(display, DefaultRootWindow(display), area.x(), area.y(),
                                  area.width(), area.height(), AllPlanes, ZPixmap)) {
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                if (colour(XGetPixel(image, x, y)))
                    box |= QRect(area.x() + x, area.y() + y, 1, 1);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return box;
}

// The window the video output draws into, found by the name the GL library
// gives it, below `window`.
Window VideoWindow(Display *display, Window window) {
    char *name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool found = QByteArray(name) == "OpenGL renderer";
        XFree(name);
        if (found)
            return window;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = VideoWindow(display, children[i]);
        if (children)
            XFree(children);
    }
    return found;
}

// The size of the player's video view on the X server `name`: the parent of
// the video output's window. Empty while there is none.
QSize ViewSize(const QString &name) {
    Display *display = XOpenDisplay(name.toLocal8Bit().constData());
    if (!display)
        return {};
    QSize size;
    Window video = VideoWindow(display, DefaultRootWindow(display));
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (video && XQueryTree(display, video, &root, &parent, &children, &count)) {
        if (children)
            XFree(children);
        XWindowAttributes attributes;
        if (parent != root && XGetWindowAttributes(display, parent, &attributes))
            size = QSize(attributes.width, attributes.height);
    }
    XCloseDisplay(display);
    return size;
}

class WaylandSession : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.Start()) << session.log().toStdString(); }

    // The program in the session; `edit` changes its environment last.
    std::unique_ptr<QProcess> Start(const QStringList &arguments,
                                    const std::function<void(QProcessEnvironment &)> &edit = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = session.Environment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("GST_DEBUG"), QStringLiteral("Qvnkit:5"));
        env.insert(QStringLiteral("GST_DEBUG_NO_COLOR"), QStringLiteral("1"));
        if (edit)
            edit(env);
        process->setProcessEnvironment(env);
        QProcess *p = process.get();
        QObject::connect(p, &QProcess::readyReadStandardError, p,
                         [this, p] { logs[p] += p->readAllStandardError(); });
        process->start(QStringLiteral(VIREO_PROGRAM_FILE), arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }
    bool WaitLog(QProcess *p, const char *text) {
        return WaitFor([&] { return logs[p].contains(text); }, std::chrono::seconds(60));
    }
    bool WaitExit(QProcess *p) {
        return WaitFor([&] { return p->state() == QProcess::NotRunning; },
                       std::chrono::seconds(60));
    }
    // Waits until the picture of `colour` shows and fills the height of its
    // view; the box it fills on the screen, as last seen.
    QRect WaitForPicture(const Colour &colour) {
        QRect box;
        WaitFor(
            [&] {
                box = FindOnScreen(session.Output(), colour);
                const QSize view = ViewSize(session.XDisplay());
                return box.height() > 100 && view.isValid() && box.height() == view.height();
            },
            std::chrono::seconds(60));
        return box;
    }
    // The picture, once showing, fills its view: a 4:3 picture in a wider
    // view spans the view's height, so its top lies right under the menu
    // bar, with no band of the view above it.
    void ExpectFillsItsView(const QRect &box) {
        const QSize view = ViewSize(session.XDisplay());
        ASSERT_TRUE(view.isValid());
        ASSERT_GT(view.width() * 3, view.height() * 4) << "the view is not wider than the picture";
        EXPECT_EQ(box.height(), view.height()) << "picture at " << box.y() << ", "
                                               << box.height() << " high";
        EXPECT_NEAR(box.width(), view.height() * 4 / 3, 2);
    }
    void ExpectEndsWithZeroOnSigterm(QProcess *p) {
        ASSERT_EQ(p->state(), QProcess::Running);
        kill(static_cast<pid_t>(p->processId()), SIGTERM);
        ASSERT_TRUE(WaitExit(p));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }

    apptest::WestonSession session;
    QTemporaryDir config;
    std::map<QProcess *, QByteArray> logs;
};

} // namespace

TEST_F(WaylandSession, ThePictureFillsItsViewUnderTheMenuBarSpacePausesAndSigtermEndsWithZero) {
    const QString red = Q(apptest::SolidClip("wayland-red.mkv", 0xffff0000, 30));
    auto p = Start({red});
    const QRect shown = WaitForPicture(Red);
    ASSERT_TRUE(shown.isValid()) << logs[p.get()].right(3000).constData();

    // The compositor's window takes the pointer and the keyboard; the click
    // gives the player the compositor's focus.
    apptest::XInput x;
    ASSERT_TRUE(x.ok());
    x.click(shown.center());
    x.key(XK_space);
    ASSERT_TRUE(WaitLog(p.get(), "Setting state to PAUSED"));
    // Paused, whatever the window manager answered late has arrived.
    ExpectFillsItsView(FindOnScreen(session.Output(), Red));

    ExpectEndsWithZeroOnSigterm(p.get());
}

TEST_F(WaylandSession, TheNextFilesPictureFillsItsViewToo) {
    const QString red = Q(apptest::SolidClip("wayland-first.mkv", 0xffff0000, 30));
    const QString blue = Q(apptest::SolidClip("wayland-next.mkv", 0xff0000ff, 30));
    auto first = Start({red});
    ASSERT_TRUE(WaitForPicture(Red).isValid()) << logs[first.get()].right(3000).constData();
    // A second launch hands its file over; the running player stops the
    // first and plays it, in the output the first one left.
    auto second = Start({blue});
    ASSERT_TRUE(WaitExit(second.get()));
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_TRUE(WaitLog(first.get(), "parked"));
    ASSERT_TRUE(WaitFor([&] { return FindOnScreen(session.Output(), Blue).height() > 100; },
                        std::chrono::seconds(60)));
    apptest::XInput x;
    ASSERT_TRUE(x.ok());
    x.click(FindOnScreen(session.Output(), Blue).center());
    x.key(XK_space);
    ASSERT_TRUE(WaitLog(first.get(), "Setting state to PAUSED"));
    ExpectFillsItsView(FindOnScreen(session.Output(), Blue));

    ExpectEndsWithZeroOnSigterm(first.get());
}

struct NoXCase {
    const char *name;
    QStringList arguments;
    std::function<void(QProcessEnvironment &)> edit;
    const char *says;
};
class WaylandSessionWithoutX : public WaylandSession, public testing::WithParamInterface<NoXCase> {};

TEST_P(WaylandSessionWithoutX, SaysWhatIsMissingInOneLineAndEndsWithAnError) {
    auto p = Start(GetParam().arguments, GetParam().edit);
    ASSERT_TRUE(WaitExit(p.get()));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_NE(p->exitCode(), 0);
    const QByteArray said = logs[p.get()] + p->readAllStandardError();
    EXPECT_EQ(said.count('\n'), 1) << said.constData();
    EXPECT_TRUE(said.startsWith("Vireo: ")) << said.constData();
    EXPECT_TRUE(said.contains(GetParam().says)) << said.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaylandSessionWithoutX,
    testing::Values(
        NoXCase{"OnlyWaylandDisplay", {}, [](QProcessEnvironment &env) {
                    env.remove(QStringLiteral("DISPLAY"));
                }, "no X display: this Wayland session has no XWayland"},
        NoXCase{"WaylandPlatformChosenInTheEnvironment", {}, [](QProcessEnvironment &env) {
                    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
                }, "the chosen Qt platform \"wayland\" has none"},
        NoXCase{"WaylandPlatformChosenByArgument",
                {QStringLiteral("-platform"), QStringLiteral("wayland")},
                {}, "the chosen Qt platform \"wayland\" has none"}),
    [](const testing::TestParamInfo<NoXCase> &info) { return std::string(info.param.name); });
