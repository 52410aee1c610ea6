// The program's process-wide settings. Signals: a reader that goes away and
// a file-size limit fail a write instead of ending the program.
//
// Qt's file and colour dialogs read and write their state through QSettings.
// With the program's process-wide settings they see nothing of the user's or
// the system's settings and leave no file anywhere.
//
// Qt takes its settings paths once per process, so each case runs Qt in a
// child: this binary again, started with "--child". The parent plants
// settings in a fresh home and system folder and gives the child an
// environment that points there; the child reports what the dialogs showed.
#include <QApplication>
#include <QColor>
#include <QColorDialog>
#include <QFileDialog>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "process_settings.h"

namespace fs = std::filesystem;

namespace {

// In the child: what a file dialog and the colour dialog's custom colours
// show, one "name=value" a line. Then both have something to write: the file
// dialog writes its state when it goes, the colour dialog's custom colours at
// the end of the process.
int childMain(bool keepNowhere) {
    if (keepNowhere) keepQtSettingsNowhere();
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QStringList seen;
    {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        seen << QStringLiteral("history=") + dialog.history().join(u',');
        for (const QUrl& url : dialog.sidebarUrls())
            seen << QStringLiteral("sidebar=") + url.toLocalFile();
    }
    for (int i = 0; i < 2; ++i)
        seen << QStringLiteral("custom%1=%2").arg(i).arg(QColorDialog::customColor(i).name());
    QColorDialog::setCustomColor(2, Qt::blue);
    std::printf("%s\n", seen.join(u'\n').toUtf8().constData());
    return 0;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class PlantedSettings : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/process-settings-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* folder : {"home", "system", "tmp", "runtime", "user-history",
                                   "system-shortcut"})
            fs::create_directories(root_ / folder);
        fs::permissions(root_ / "runtime", fs::perms::owner_all);
        // The user's file names the folder history and the first custom
        // colour; the system's file the side bar and the second colour. Qt
        // takes the file dialog's state only when it names its own version
        // and gives the side bar's width.
        const std::string url = "file://" + root_.string() + "/";
        const std::string version = "qtVersion=" + std::string(qVersion()) + "\n";
        writeFile(root_ / "home/.config/QtProject.conf",
                  "[FileDialog]\nhistory=" + url + "user-history\nsidebarWidth=100\n" + version +
                      "[Qt]\ncustomColors\\0=4294901760\n");
        writeFile(root_ / "system/QtProject.conf",
                  "[FileDialog]\nshortcuts=" + url + "system-shortcut\n" + version +
                      "[Qt]\ncustomColors\\1=4278255360\n");
        planted_ = tree();
    }
    void TearDown() override { fs::remove_all(root_); }

    // Every file and folder below the root, with the files' contents.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            found[fs::relative(entry.path(), root_).string()] =
                entry.is_regular_file() ? readFile(entry.path()) : "(folder)";
        return found;
    }

    // Runs the child and returns what it printed, as name=value.
    std::multimap<std::string, std::string> runChild(bool keepNowhere) {
        const std::vector<std::string> environment = {
            "HOME=" + (root_ / "home").string(),
            "XDG_CONFIG_HOME=" + (root_ / "home/.config").string(),
            "XDG_CONFIG_DIRS=" + (root_ / "system").string(),
            "TMPDIR=" + (root_ / "tmp").string(),
            "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
            "QT_QPA_PLATFORM=offscreen",
        };
        std::vector<char*> envp;
        for (const std::string& variable : environment)
            envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string child = "--child", mode = keepNowhere ? "nowhere" : "default";
        char* argv[] = {self.data(), child.data(), mode.data(), nullptr};

        int pipeEnds[2];
        EXPECT_EQ(pipe(pipeEnds), 0);
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            execve(self.c_str(), argv, envp.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        std::string output;
        char buffer[4096];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<std::size_t>(n));
        close(pipeEnds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

        std::multimap<std::string, std::string> seen;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos) seen.emplace(line.substr(0, eq), line.substr(eq + 1));
        }
        return seen;
    }

    static std::string value(const std::multimap<std::string, std::string>& seen,
                             const std::string& key) {
        const auto it = seen.find(key);
        return it == seen.end() ? "(none)" : it->second;
    }

    static std::vector<std::string> values(const std::multimap<std::string, std::string>& seen,
                                           const std::string& key) {
        std::vector<std::string> found;
        for (auto [it, end] = seen.equal_range(key); it != end; ++it) found.push_back(it->second);
        return found;
    }

    std::string in(const char* name) const { return (root_ / name).string(); }

    fs::path root_;
    std::map<std::string, std::string> planted_;
};

}  // namespace

// Shows that the planted settings are where Qt looks, so that the next test
// can fail.
TEST_F(PlantedSettings, QtsDialogsShowThemByDefault) {
    const auto seen = runChild(false);
    EXPECT_EQ(value(seen, "history").rfind(in("user-history") + ",", 0), 0u)
        << value(seen, "history");
    EXPECT_EQ(values(seen, "sidebar"), std::vector<std::string>{in("system-shortcut")});
    EXPECT_EQ(value(seen, "custom0"), "#ff0000");
    EXPECT_EQ(value(seen, "custom1"), "#00ff00");
}

TEST_F(PlantedSettings, WithTheProgramsSettingsQtReadsNoneAndKeepsNothing) {
    const auto seen = runChild(true);
    EXPECT_NE(value(seen, "history"), "(none)");
    EXPECT_NE(values(seen, "sidebar"), std::vector<std::string>{});
    for (const auto& [key, shown] : seen)
        for (const char* planted : {"user-history", "system-shortcut"})
            EXPECT_EQ(shown.find(planted), std::string::npos) << key << "=" << shown;
    // Qt's own custom colours when nothing was read: all white.
    EXPECT_EQ(value(seen, "custom0"), "#ffffff");
    EXPECT_EQ(value(seen, "custom1"), "#ffffff");
    EXPECT_EQ(tree(), planted_) << "a file was written or changed";
}

// A vanished reader (SIGPIPE) and a write past the file-size limit
// (SIGXFSZ) would end the program on the spot; with the program's signal
// settings each only makes the write fail. Without them, the same child is
// killed, which shows that the signal was raised.
TEST(ProcessSignals, AVanishedReaderOrAFileSizeLimitNeverEndsTheProgram) {
    const struct {
        int signal;
        bool settings;
        const char* outcome;
    } cases[] = {
        {SIGPIPE, true, "write failed: EPIPE"},
        {SIGPIPE, false, "killed by the signal"},
        {SIGXFSZ, true, "write failed: EFBIG"},
        {SIGXFSZ, false, "killed by the signal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.settings ? ", set" : ", default"));
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (c.settings) setProcessSignals();
            int fd = -1;
            if (c.signal == SIGPIPE) {
                int ends[2];
                if (pipe(ends) != 0) _exit(2);
                close(ends[0]);  // the reader is gone
                fd = ends[1];
            } else {
                const rlimit none{0, 0};
                FILE* file = std::tmpfile();
                if (!file || setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(2);
                fd = fileno(file);
            }
            const char byte = 0;
            const bool failed = write(fd, &byte, 1) < 0;
            _exit(failed && errno == (c.signal == SIGPIPE ? EPIPE : EFBIG) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string outcome =
            WIFSIGNALED(status) && WTERMSIG(status) == c.signal ? "killed by the signal"
            : WIFEXITED(status) && WEXITSTATUS(status) == 0
                ? std::string("write failed: ") + (c.signal == SIGPIPE ? "EPIPE" : "EFBIG")
                : "status " + std::to_string(status);
        EXPECT_EQ(outcome, c.outcome);
    }
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return childMain(std::strcmp(argv[2], "nowhere") == 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
