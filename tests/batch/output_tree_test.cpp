// Runs that write below the output folder at each file's own path, and runs
// that convert each file where it is, keeping a backup of the old text.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "batch/convert_thread.h"
#include "test_files.h"

using namespace tavrel;

namespace {

using tavrel_test::ListNames;
using tavrel_test::MakeFolder;
using tavrel_test::ReadFile;
using tavrel_test::TempFolder;
using tavrel_test::WriteFile;

// "Ab1," in half width and in full width (GBK).
const std::string kHalf = "Ab1,\r\n";
// In GBK a printable ASCII byte other than the space becomes A3 and the byte plus 0x80: "A" (41)
// gives A3 C1 and "," (2C) gives A3 AC. The CR LF stays as it is.
const std::string kFull = "\xA3\xC1\xA3\xE2\xA3\xB1\xA3\xAC\r\n";

// Counts the files written; the reasons are read from the thread after it.
class CountingTarget : public CMessageTarget {
public:
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (message == WM_CONVERT_PROGRESS && wParam == kFileConverted)
            ++converted;
    }
    std::size_t converted = 0;

private:
    std::mutex m_mutex;
};

// Both vectors run parallel to the job's files, so index i in either belongs to input i.
struct Outcome {
    std::vector<std::string> errors;  // FileError of each input
    std::vector<WidthCounts> counts;  // in a count-only run
};

class OutputTreeTest : public testing::Test {
protected:
    // Fills in the target, the core and the mode, so a test sets only its files, folders and
    // options. The job is converted on its own thread, but Run returns only after that thread has
    // ended.
    Outcome Run(ConvertJob job)
    {
        auto target = std::make_shared<CountingTarget>();
        job.target = target;
        job.core = std::make_shared<const CCore>();
        job.mode = ConvertMode::HalfToFull;
        // Taken before the job is moved into the thread, since its file list can't be relied on
        // after that.
        const std::size_t count = job.files.size();
        CConvertThread thread(std::make_unique<ConvertJob>(std::move(job)));
        EXPECT_TRUE(thread.CreateThread());
        // The results are read only after the join, when no file can still be in work.
        thread.Join();
        Outcome outcome;
        for (std::size_t i = 0; i < count; ++i) {
            outcome.errors.push_back(thread.FileError(static_cast<int>(i)));
            outcome.counts.push_back(thread.FileCounts(static_cast<int>(i)));
        }
        return outcome;
    }

    // A job for `inputs` (relative to `in`), each written at the same path below `out`.
    ConvertJob TreeJob(const std::vector<std::string>& inputs)
    {
        // Input and output name are pushed in pairs, because outputNames[i] says where files[i]
        // goes.
        ConvertJob job;
        job.outDir = out.Dir();
        for (const std::string& input : inputs) {
            job.files.push_back(in / input);
            job.outputNames.push_back(input);
        }
        return job;
    }

    // Each test gets a fresh fixture, and so its own pair of folders.
    TempFolder in;
    TempFolder out;
};

TEST_F(OutputTreeTest, EachOutputGoesToItsOwnPathBelowTheOutputFolder)
{
    // Names of every kind, two files of one name in different folders, and a deep folder.
    std::string deep = "深";
    // Gives 深/0/1/.../29, which is 31 folders one inside the other.
    for (int level = 0; level < 30; ++level)
        deep += "/" + std::to_string(level);
    const std::vector<std::string> inputs = {"笔记.txt", "sub dir/笔记.txt", "-lead/-x.txt", deep + "/end.txt"};
    // Made below the input folder only: creating the same folders below the output is left to the
    // run.
    for (const std::string& folder : {std::string("sub dir"), std::string("-lead"), deep})
        MakeFolder(in / folder);
    for (const std::string& input : inputs)
        WriteFile(in / input, kHalf);
    WriteFile(in / "flat.txt", kHalf);
    ConvertJob job = TreeJob(inputs);
    job.files.push_back(in / "flat.txt");  // named directly: its output goes flat
    job.outputNames.push_back("flat.txt");

    const Outcome outcome = Run(std::move(job));
    for (const std::string& error : outcome.errors)
        EXPECT_EQ(error, "");
    for (const std::string& input : inputs)
        EXPECT_EQ(ReadFile(out / input), kFull) << input;
    EXPECT_EQ(ReadFile(out / "flat.txt"), kFull);
    // The listing is compared whole, so a leftover file of the run would fail it too. The names
    // stand in byte order: 深 starts with E6 and 笔 with E7.
    EXPECT_EQ(ListNames(out.Path()), (std::vector<std::string>{"-lead", "flat.txt", "sub dir", "深", "笔记.txt"}));
    EXPECT_EQ(ListNames(out / "sub dir"), std::vector<std::string>{"笔记.txt"});
    EXPECT_EQ(ReadFile(in / "笔记.txt"), kHalf);  // the inputs untouched
}

TEST_F(OutputTreeTest, AnOutputPathThatWouldLeaveTheFolderOrMeetAFileIsRefused)
{
    MakeFolder(in / "a");
    WriteFile(in / "a/x.txt", kHalf);
    // This file takes the name that the last case needs for a folder.
    WriteFile(out / "a", "a file where a folder is wanted\n");
    struct Case {
        std::string outputName;
        std::string reason;
    };
    // The last reason stops after the colon, because what follows it is not fixed here. The
    // comparison below therefore looks only at the start of each error.
    const Case cases[] = {
        {"../x.txt", "输出路径无效: ../x.txt"},
        {"b//x.txt", "输出路径无效: b//x.txt"},
        {"", "输出路径无效: "},
        {"a/x.txt", "无法创建输出目录 a: "},
    };
    for (const Case& c : cases) {
        ConvertJob job;
        job.outDir = out.Dir();
        job.files = {in / "a/x.txt"};
        job.outputNames = {c.outputName};
        const Outcome outcome = Run(std::move(job));
        EXPECT_EQ(outcome.errors[0].substr(0, c.reason.size()), c.reason) << c.outputName;
    }
    // The refused runs left nothing behind: no folder b, and a is still the one entry.
    EXPECT_EQ(ListNames(out.Path()), std::vector<std::string>{"a"});
    EXPECT_EQ(ListNames(in.Path()), std::vector<std::string>{"a"});
}

TEST_F(OutputTreeTest, CollisionsInTheTreeAreRefusedAndMakeNoFolders)
{
    MakeFolder(in / "a/sub");
    MakeFolder(in / "b/sub");
    WriteFile(in / "a/sub/x.txt", kHalf);
    WriteFile(in / "b/sub/x.txt", "second\n");
    for (bool countOnly : {false, true}) {
        SCOPED_TRACE(countOnly ? "dry run" : "run");
        // The real run comes first and leaves a sub folder, so without this the dry run could not
        // be seen to make none.
        std::filesystem::remove_all(tavrel_test::FsPath(out.Path()));
        MakeFolder(out.Path());
        ConvertJob job;
        job.outDir = out.Dir();
        job.countOnly = countOnly;
        // The first two inputs differ but share one output path, and the earlier one wins. The
        // third does not exist and would be the only one to need a folder named missing.
        job.files = {in / "a/sub/x.txt", in / "b/sub/x.txt", in / "missing/y.txt"};
        job.outputNames = {"sub/x.txt", "sub/x.txt", "missing/y.txt"};
        const Outcome outcome = Run(std::move(job));
        EXPECT_EQ(outcome.errors[0], "");
        EXPECT_EQ(outcome.errors[1], "与 " + in / "a/sub/x.txt" + " 输出到同一个文件");
        EXPECT_NE(outcome.errors[2], "");
        // A file that cannot be read, and a dry run, make no folder.
        EXPECT_EQ(ListNames(out.Path()), countOnly ? std::vector<std::string>{} : std::vector<std::string>{"sub"});
        if (countOnly) {
            // The four characters A, b, 1 and the comma change; the line end is not counted.
            EXPECT_EQ(outcome.counts[0].Total(), 4u);
        } else {
            EXPECT_EQ(ReadFile(out / "sub/x.txt"), kFull);
        }
    }
}

#ifndef _WIN32
TEST_F(OutputTreeTest, NewFoldersTakeTheSourceFoldersPermissions)
{
    // Set explicitly, because the modes expected below depend on it.
    tavrel_test::ScopedUmask umask(022);
    MakeFolder(in / "private/locked");
    // Written before the modes are set: 0570 takes the owner's right to create files in the
    // folder.
    WriteFile(in / "private/locked/x.txt", kHalf);
    std::filesystem::permissions(in / "private", std::filesystem::perms(0710));
    std::filesystem::permissions(in / "private/locked", std::filesystem::perms(0570));
    const Outcome outcome = Run(TreeJob({"private/locked/x.txt"}));
    // Gives the owner write access again, without which the file in it could not be removed.
    std::filesystem::permissions(in / "private/locked", std::filesystem::perms(0755));
    EXPECT_EQ(outcome.errors[0], "");
    // 0710 has none of the bits that 022 masks, so it arrives unchanged.
    EXPECT_EQ(tavrel_test::ModeOf(out / "private"), 0710u);
    // Writable by its owner all the same, so that the run could fill it.
    EXPECT_EQ(tavrel_test::ModeOf(out / "private/locked"), 0750u);
    EXPECT_EQ(ReadFile(out / "private/locked/x.txt"), kFull);
}
#endif

TEST_F(OutputTreeTest, InPlaceEachFileIsReplacedInItsOwnFolderWithItsBackup)
{
    MakeFolder(in / "a");
    MakeFolder(in / "b");
    WriteFile(in / "a/x.txt", kHalf);
    WriteFile(in / "b/x.txt", "b,\r\n");
    WriteFile(in / "b/x.txt.bak", "an older backup\n");
    // The empty suffix, which means no backup, has to go first: the .bak pass replaces the older
    // backup that the first pass checks is untouched.
    for (const char* suffix : {"", ".bak"}) {
        SCOPED_TRACE(suffix);
        ConvertJob job;
        job.inPlace = true;
        job.backupSuffix = suffix;
        job.files = {in / "a/x.txt", in / "b/x.txt", in / "a/x.txt"};
        const Outcome outcome = Run(std::move(job));
        EXPECT_EQ(outcome.errors[0], "");
        EXPECT_EQ(outcome.errors[1], "");
        // Named twice: converted once, so that its backup is still the old text.
        EXPECT_NE(outcome.errors[2].find(in / "a/x.txt"), std::string::npos) << outcome.errors[2];
        EXPECT_EQ(ReadFile(in / "a/x.txt"), kFull);
        EXPECT_EQ(ReadFile(in / "b/x.txt"), "\xA3\xE2\xA3\xAC\r\n");
        if (*suffix) {
            EXPECT_EQ(ReadFile(in / "a/x.txt.bak"), kHalf);
            EXPECT_EQ(ReadFile(in / "b/x.txt.bak"), "b,\r\n");  // the older backup replaced
        } else {
            EXPECT_EQ(ListNames(in / "a"), std::vector<std::string>{"x.txt"});
            EXPECT_EQ(ReadFile(in / "b/x.txt.bak"), "an older backup\n");
        }
        // Restores the old text for the next pass, which would otherwise start from full width
        // text and back that up.
        WriteFile(in / "a/x.txt", kHalf);
        WriteFile(in / "b/x.txt", "b,\r\n");
    }
    EXPECT_EQ(ListNames(in / "b"), (std::vector<std::string>{"x.txt", "x.txt.bak"}));
}

// The backup of x.txt would be named x.txt.bak, which is itself an input here. Only x.txt is
// refused, in whichever order the two are given.
TEST_F(OutputTreeTest, ABackupThatWouldReplaceAnotherInputIsRefused)
{
    WriteFile(in / "x.txt", kHalf);
    WriteFile(in / "x.txt.bak", "b,\r\n");
    for (bool backupFirst : {false, true}) {
        SCOPED_TRACE(backupFirst ? "that input first" : "that input later");
        ConvertJob job;
        job.inPlace = true;
        job.backupSuffix = ".bak";
        job.files = {in / "x.txt", in / "x.txt.bak"};
        if (backupFirst)
            std::swap(job.files[0], job.files[1]);
        const Outcome outcome = Run(std::move(job));
        // The index of x.txt, which the swap moves from 0 to 1; 1 - refused is then the other
        // input.
        const std::size_t refused = backupFirst ? 1 : 0;
        EXPECT_EQ(outcome.errors[refused], "备份文件 x.txt.bak 会替换本次转换的另一个输入文件 " + in / "x.txt.bak");
        EXPECT_EQ(outcome.errors[1 - refused], "");
        EXPECT_EQ(ReadFile(in / "x.txt"), kHalf);                       // refused, so not replaced without its backup
        EXPECT_EQ(ReadFile(in / "x.txt.bak"), "\xA3\xE2\xA3\xAC\r\n");  // converted as an input of its own
        // The third name is the backup of x.txt.bak, made when that was converted.
        EXPECT_EQ(ListNames(in.Path()), (std::vector<std::string>{"x.txt", "x.txt.bak", "x.txt.bak.bak"}));
        // Only what the pass changed is put back; x.txt was refused and still holds its old text.
        WriteFile(in / "x.txt.bak", "b,\r\n");
        std::filesystem::remove(tavrel_test::FsPath(in / "x.txt.bak.bak"));
    }
}

// The output folder of an ordinary run may be an input's own folder: the
// inputs it replaces are kept, the new outputs need no backup.
TEST_F(OutputTreeTest, AnOrdinaryRunKeepsABackupOfEachInputItReplaces)
{
    WriteFile(in / "x.txt", kHalf);
    WriteFile(out / "y.txt", kHalf);
    ConvertJob job;
    job.outDir = in.Dir();
    job.backupSuffix = ".bak";
    // No output names are given, so each output takes its input's file name: x.txt lands on
    // itself, while y.txt comes from the other folder and is new here.
    job.files = {in / "x.txt", out / "y.txt"};
    const Outcome outcome = Run(std::move(job));
    EXPECT_EQ(outcome.errors, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(ListNames(in.Path()), (std::vector<std::string>{"x.txt", "x.txt.bak", "y.txt"}));
    EXPECT_EQ(ReadFile(in / "x.txt.bak"), kHalf);
    EXPECT_EQ(ReadFile(in / "x.txt"), kFull);
}

TEST_F(OutputTreeTest, ADryRunInPlaceWritesNoBackup)
{
    WriteFile(in / "x.txt", kHalf);
    ConvertJob job;
    job.inPlace = true;
    job.backupSuffix = ".bak";
    // Counting only takes precedence over both settings above: nothing is replaced, so nothing is
    // backed up.
    job.countOnly = true;
    job.files = {in / "x.txt"};
    const Outcome outcome = Run(std::move(job));
    EXPECT_EQ(outcome.errors[0], "");
    EXPECT_EQ(outcome.counts[0].Total(), 4u);
    EXPECT_EQ(ListNames(in.Path()), std::vector<std::string>{"x.txt"});
    EXPECT_EQ(ReadFile(in / "x.txt"), kHalf);
}

}  // namespace
