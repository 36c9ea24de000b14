// The single-instance folder: private to the user, or the program refuses
// to start rather than listen where others could reach it.
#include "support/app_session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace corvina::desktop {
namespace {

namespace fs = std::filesystem;

// These tests start the program directly, since AppSession throws when no page comes up, and here
// a refusal to start may be the expected result.
struct Launch {
    fs::path root;
    Env env;
};

// The folder name repeats if a process id is reused, so anything left there is removed first.
Launch prepare_launch(const std::string& name) {
    fs::path root = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* sub : {"home", "data", "config", "cache", "state", "runtime", "tmp"}) fs::create_directories(root / sub);
    fs::permissions(root / "runtime", fs::perms::owner_all);
    return {root, app_environment(root)};
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(DesktopSingleInstance, RefusesAnInstanceFolderThatIsNotItsOwn) {
    Launch launch = prepare_launch("instance-symlink");
    fs::create_directories(launch.root / "elsewhere");
    // The link stands exactly where the program expects its instance folder. Its target belongs to
    // the same user, so the program must notice the link itself, not just a foreign owner.
    fs::create_directory_symlink(launch.root / "elsewhere", launch.root / "runtime" / "com.quorvex.corvina");
    SpawnOptions options;
    options.output_file = (launch.root / "out.log").string();
    Child app({corvina_binary()}, launch.env, options);
    EXPECT_EQ(app.wait(20s), 101);
    EXPECT_NE(read_text(launch.root / "out.log").find("error while building Corvina: single instance: "),
              std::string::npos)
        << read_text(launch.root / "out.log");
    // A socket created through the link would show up in the target folder.
    EXPECT_TRUE(fs::is_empty(launch.root / "elsewhere")) << "listened in a folder it does not own";
    fs::remove_all(launch.root);
}

TEST(DesktopSingleInstance, ClosesItsOwnFolderToOthers) {
    Launch launch = prepare_launch("instance-open");
    fs::path dir = launch.root / "runtime" / "com.quorvex.corvina";
    fs::create_directories(dir);
    // This is mode 0755: others can list and enter the folder. The program is expected to narrow
    // it to 0700 rather than refuse it.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    SpawnOptions options;
    options.output_file = (launch.root / "out.log").string();
    Child app({corvina_binary()}, launch.env, options);
    // The socket's appearance shows that the program is listening, so the mode read next is the
    // one in force at that point.
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "instance.sock"); }, 30s)) << read_text(launch.root / "out.log");
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The mask drops the file type bits: 040700 & 0777 leaves 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::kill(app.pid(), SIGTERM);
    // SIGTERM must lead to an orderly end with code 0. Waiting for it also keeps the program from
    // using the folder while it is removed.
    EXPECT_EQ(app.wait(20s), 0);
    app.stop();
    fs::remove_all(launch.root);
}

}  // namespace
}  // namespace corvina::desktop
