/*
 * Runs whole exports and checks the error sentence, the progress reports and, above all, what is
 * left in the output folder. The usual course is to provoke a refusal, cancel, exception, failed
 * step or name clash and then compare the folder's listing with the state before. Writers work
 * under names ending in .part and move the files to their final names at the end, so faults and
 * planted files aim at both kinds of name. The progress callback is the way into a running export:
 * tests cancel, throw or plant a file from it at a known frame count.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "ExportFixture.h"
#include "dsp/recording/FileIndex.h"
#include "platform/FileFaults.h"

namespace {

using namespace exporttest;
using dsp::SampleType;

// The cancel and the exception test go through this list, so a new format is covered there only
// once it is added.
constexpr uint8_t kFormats[] = {dsp::kExportRaw, dsp::kExportCsv, dsp::kExportComtrade};

// 20000 frames of 9 bytes with a start time: more than two chunks, every format possible.
std::string longSource(const std::string& dir) {
    // 4 leading bytes, 1 byte of digital bits and 2 × 2 bytes of samples make the 9 bytes. A chunk
    // takes 8192 frames, so 20000 split into 8192, 8192 and 3616.
    const dsp::FrameLayout layout = layoutOf(2, 8, SampleType::Int16);
    HandShard shard;
    // Without a start time COMTRADE would refuse this source.
    shard.startTimeUs = 1772665689000000;
    shard.channelNames = {"ua", "ub"};
    return handShard(dir, layout, randomFrames(layout, 20000), shard);
}

dsp::ExportRequest requestFor(const std::string& source, const std::string& out, uint8_t format) {
    dsp::ExportRequest request;
    request.sourcePath = source;
    request.outputDir = out;
    request.format = format;
    // The tests below build their expected paths from this name: B, then B_2, B_3 and so on.
    request.baseName = "B";
    return request;
}

// After any failure the result must not show partial counts or paths. Error text and cancel flag
// differ from case to case and are left to the caller.
void expectEmptyResult(const dsp::ExportResult& result) {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.frames, 0u);
    EXPECT_EQ(result.bytes, 0u);
    EXPECT_TRUE(result.files.empty());
    EXPECT_EQ(result.outputPath, "");
}

// The last field of a case records how far the export got. Source, segment and span are checked
// before the output folder is made; format, channel selection and start time are checked after it,
// and then the folder exists but is empty.
TEST(ExportCore, RefusesBeforeWritingAnythingWithItsSentence) {
    kvtest::TempDir base("kv-export");
    const std::string source = readertest::record(base.path(), readertest::countingStream());
    // A plain file, so that creating a folder beneath it fails with "Not a directory".
    kvtest::writeText(base / "file", "");
    dsp::FileIndex index;
    std::string readerSentence;
    // Opening the missing path directly yields the reader's own sentence, which the export must
    // pass on unchanged.
    ASSERT_FALSE(index.open(base / "missing", dsp::FileIndex::WholeDirectory, readerSentence));

    struct Refusal {
        std::function<void(dsp::ExportRequest&)> change;
        std::string error;
        bool outputDirMade;
    };
    // The recording has 1000 frames. Beginning at 1001 lies past its end, while 1000 is still a
    // valid position with nothing after it, so the two get different sentences.
    const Refusal refusals[] = {
        {[](dsp::ExportRequest& r) { r.sourcePath.clear(); }, "没有指定录制源", false},
        {[](dsp::ExportRequest& r) { r.outputDir.clear(); }, "没有指定输出目录", false},
        {[&](dsp::ExportRequest& r) { r.sourcePath = base / "missing"; }, readerSentence, false},
        {[](dsp::ExportRequest& r) { r.run = 1; }, "选中的段不存在", false},
        {[](dsp::ExportRequest& r) { r.beginFrame = 1001; }, "起始帧超出了这一段的长度", false},
        {[](dsp::ExportRequest& r) { r.beginFrame = 1000; }, "这一段没有可导出的帧", false},
        {[&](dsp::ExportRequest& r) { r.outputDir = base / "file/out"; },
         "建不了输出目录「" + base / "file/out" + "」：Not a directory", false},
        {[](dsp::ExportRequest& r) { r.format = 3; }, "不认识的导出格式", true},
        {[](dsp::ExportRequest& r) {
             // Lists of zeros select nothing, unlike the empty lists of a fresh request, which are
             // not refused.
             r.channels = {{0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}};
         },
         "没有选中任何通道", true},
        // No start time in the recording and none given: COMTRADE alone refuses.
        {[](dsp::ExportRequest& r) { r.format = dsp::kExportComtrade; },
         "COMTRADE 需要起始时间：这份录制没有记「开始时间」，请在上方手工填写这段的起始时间", true},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.error);
        dsp::ExportRequest request = requestFor(source, base / "out", dsp::kExportCsv);
        refusal.change(request);
        // Replaces the source with one that has no start time. The folder "nostart" stays in place
        // for the checks after the loop.
        if (request.format == dsp::kExportComtrade)
            request.sourcePath =
                handShard(base / "nostart", readertest::countingLayout(), readertest::countingStream());
        const Outcome run = runExport(request);
        EXPECT_FALSE(run.ok);
        EXPECT_FALSE(run.result.cancelled);
        EXPECT_EQ(run.result.error, refusal.error);
        expectEmptyResult(run.result);
        EXPECT_TRUE(run.progress.empty());
        // Has to look before the clean-up below, which removes the folder so that the next case
        // again shows whether it gets made.
        EXPECT_EQ(fs::exists(base / "out"), refusal.outputDirMade);
        if (refusal.outputDirMade) {
            EXPECT_TRUE(listing(base / "out").empty());
        }
        fs::remove_all(base / "out");
    }
    // The recording without a start time still exports raw and CSV.
    for (const uint8_t format : {dsp::kExportRaw, dsp::kExportCsv})
        EXPECT_TRUE(runExport(requestFor(base / "nostart", base / "out", format)).ok) << int(format);
}

// A count of 0 means everything up to the end, and a count that reaches too far is cut: 5000
// frames from 19990 give 10. Progress starts with a report of 0 and counts within the span, not
// within the recording. A span of exactly 8192 frames is one chunk and brings no extra report.
TEST(ExportCore, ExportsTheSpanAskedForAndAtMostTheRestOfTheRun) {
    kvtest::TempDir base("kv-export");
    const std::string source = longSource(base / "src");
    struct Span {
        uint64_t begin, count, frames;
        std::vector<uint64_t> progress;
    };
    const Span spans[] = {
        {0, 0, 20000, {0, 8192, 16384, 20000}},
        {19990, 0, 10, {0, 10}},
        {19990, 5000, 10, {0, 10}},
        {5, 8192, 8192, {0, 8192}},
        {5, 3, 3, {0, 3}},
    };
    for (const Span& span : spans) {
        SCOPED_TRACE(span.begin);
        SCOPED_TRACE(span.count);
        dsp::ExportRequest request = requestFor(source, base / "out", dsp::kExportRaw);
        request.beginFrame = span.begin;
        request.frameCount = span.count;
        const Outcome run = runExport(request);
        ASSERT_TRUE(run.ok) << run.result.error;
        EXPECT_EQ(run.result.frames, span.frames);
        std::vector<uint64_t> done;
        for (const dsp::ExportProgress& p : run.progress) {
            done.push_back(p.framesDone);
            // The total is the count after cutting, and it is the same in every report.
            EXPECT_EQ(p.framesTotal, span.frames);
        }
        EXPECT_EQ(done, span.progress);
        fs::remove_all(base / "out");
    }
}

// A frame of 4 + 4 × 262143 bytes is exactly 1 MiB, so the byte limit closes a chunk after 32
// frames, long before the 8192 frames that limit small ones. The 40 frames therefore go as 32 and
// 8.
TEST(ExportCore, AChunkHoldsAtMost32MiBOfFrames) {
    kvtest::TempDir base("kv-export");
    // Frames of 1 MiB less nothing: 4 + 262143 Int32 samples... kept simple as 4 + 4 × 262143 bytes.
    const dsp::FrameLayout layout = layoutOf(262143, 0, SampleType::Int32);
    const std::string dir = base / "src";
    fs::create_directories(dir);
    {
        // 40 frames, sparse: the reader reads zeros without touching a disk.
        std::ofstream(dir + "/wave_000.dat");
        fs::resize_file(dir + "/wave_000.dat", 40 * layout.frameBytes());
    }
    // Written by hand to match the sparse data file: the description has to state the same byte
    // count.
    writeShardDescription(dir, layout, 40 * layout.frameBytes(), HandShard{});
    const Outcome run = runExport(requestFor(dir, base / "out", dsp::kExportRaw));
    ASSERT_TRUE(run.ok) << run.result.error;
    std::vector<uint64_t> done;
    for (const dsp::ExportProgress& p : run.progress) done.push_back(p.framesDone);
    EXPECT_EQ(done, (std::vector<uint64_t>{0, 32, 40}));
    // Counts the frame data alone; the description written next to it is not included.
    EXPECT_EQ(run.result.bytes, 40 * layout.frameBytes());
}

// First come names that are taken before the export starts, where the next free number is used.
// Then comes a name taken during the export, where it is too late to choose another and the export
// must fail.
TEST(ExportCore, NeverWritesOverAnything) {
    kvtest::TempDir base("kv-export");
    const std::string source = longSource(base / "src");
    const std::string out = base / "out";
    fs::create_directories(out);

    // Names taken by finished files, by another export's working files, by folders and files alike.
    kvtest::writeText(out + "/B.csv", "first");
    kvtest::writeText(out + "/B_2.csv", "second");
    Outcome run = runExport(requestFor(source, out, dsp::kExportCsv));
    ASSERT_TRUE(run.ok) << run.result.error;
    EXPECT_EQ(run.result.outputPath, out + "/B_3.csv");
    EXPECT_EQ(kvtest::fileText(out + "/B.csv"), "first");
    EXPECT_EQ(kvtest::fileText(out + "/B_2.csv"), "second");

    // COMTRADE needs a pair of files, and either one blocks the name, as does a working file:
    // B.cfg rules out B, and B_2.dat.part rules out B_2. The B_3.csv from the export above doesn't
    // count, since only the format's own names matter.
    kvtest::writeText(out + "/B.cfg", "");
    kvtest::writeText(out + "/B_2.dat.part", "");
    run = runExport(requestFor(source, out, dsp::kExportComtrade));
    ASSERT_TRUE(run.ok) << run.result.error;
    // Path without an extension, as it stands for both the .cfg and the .dat.
    EXPECT_EQ(run.result.outputPath, out + "/B_3");

    fs::create_directory(out + "/B");
    // A plain file blocks the name of a raw export's folder just as a folder does.
    kvtest::writeText(out + "/B_2", "");
    run = runExport(requestFor(source, out, dsp::kExportRaw));
    ASSERT_TRUE(run.ok) << run.result.error;
    EXPECT_EQ(run.result.outputPath, out + "/B_3");

    // A file that appears at the final name while the export runs keeps its bytes; the export fails and
    // takes back what it wrote.
    const std::pair<uint8_t, const char*> planted[] = {
        {dsp::kExportCsv, "/C.csv"}, {dsp::kExportComtrade, "/C.cfg"}, {dsp::kExportRaw, "/C/wave_000.json"}};
    for (const auto& [format, name] : planted) {
        SCOPED_TRACE(name);
        const std::string target = out + name;
        dsp::ExportRequest request = requestFor(source, out, format);
        request.baseName = "C";
        const std::vector<std::string> before = listing(out);
        run = runExport(request, nullptr, [&](const dsp::ExportProgress& p) {
            // At the last report all frames are written but the files still have their working
            // names. The planted file therefore meets the final move and not the search for a free
            // name. For raw, the folder C already exists by then.
            if (p.framesDone == p.framesTotal) kvtest::writeText(target, "mine");
        });
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.result.error, "改名失败：File exists");
        expectEmptyResult(run.result);
        EXPECT_EQ(kvtest::fileText(target), "mine");
        std::vector<std::string> after = listing(out);
        // Takes the planted file out of the listing; what remains must equal the listing from
        // before the export.
        std::erase(after, fs::relative(target, out).string());
        if (format == dsp::kExportRaw) std::erase(after, std::string("C"));  // holds the planted file
        EXPECT_EQ(after, before);
        // Clears the planted file away for the next format, which uses the name C again. For the
        // two formats without a folder this call finds nothing to remove.
        fs::remove_all(out + "/C");
        fs::remove(target);
    }
}

TEST(ExportCore, EveryOneOfTheTenThousandNamesTaken) {
    // Three entries are made for each candidate name, which is cheaper in the memory-backed
    // /dev/shm; where that is missing, /tmp serves.
    kvtest::TempDir base("kv-export", fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
    const std::string source = longSource(base / "src");
    const std::string out = base / "out";
    fs::create_directories(out);
    for (uint32_t i = 1; i <= dsp::kExportNameCandidates; ++i) {
        // The first candidate is the plain name and numbering starts at 2, so there is no B_1.
        const std::string name = i == 1 ? "B" : "B_" + std::to_string(i);
        kvtest::writeText(out + "/" + name + ".csv", "");
        // The .dat alone is enough to block the name for COMTRADE; no .cfg is needed.
        kvtest::writeText(out + "/" + name + ".dat", "");
        fs::create_directory(out + "/" + name);
    }
    const std::vector<std::string> before = listing(out);
    const std::pair<uint8_t, const char*> refusals[] = {
        {dsp::kExportCsv, "输出目录里找不到可用的文件名"},
        {dsp::kExportComtrade, "输出目录里找不到可用的文件名"},
        {dsp::kExportRaw, "输出目录里找不到可用的子目录名（B）"},
    };
    for (const auto& [format, error] : refusals) {
        const Outcome run = runExport(requestFor(source, out, format));
        EXPECT_EQ(run.result.error, error);
        // No report at all: the search for a name comes before the first one.
        EXPECT_TRUE(run.progress.empty());
    }
    EXPECT_EQ(listing(out), before);
}

TEST(ExportCore, ACancelLeavesTheFolderAsItWas) {
    kvtest::TempDir base("kv-export");
    const std::string source = longSource(base / "src");
    const std::string out = base / "out";
    fs::create_directories(out);
    kvtest::writeText(out + "/keep.txt", "kept");
    // Includes keep.txt, so the comparison below would also notice if the clean-up removed a file
    // that isn't the export's own.
    const std::vector<std::string> before = listing(out);
    for (const uint8_t format : kFormats) {
        // Before the call, at the first report, and after the first chunk.
        for (const uint64_t at : {UINT64_MAX, uint64_t(0), uint64_t(8192)}) {
            SCOPED_TRACE(int(format));
            SCOPED_TRACE(at);
            // UINT64_MAX stands for a flag that is already set at the call. No report ever reaches
            // that count, so the callback stays idle.
            std::atomic<bool> cancel{at == UINT64_MAX};
            const Outcome run = runExport(requestFor(source, out, format), &cancel, [&](const dsp::ExportProgress& p) {
                if (p.framesDone == at) cancel = true;
            });
            EXPECT_FALSE(run.ok);
            EXPECT_TRUE(run.result.cancelled);
            // A cancel is no error: the flag is set and the sentence stays empty.
            EXPECT_EQ(run.result.error, "");
            expectEmptyResult(run.result);
            // The export stops before its next report: none if cancelled beforehand, one if
            // cancelled at 0, two (0 and 8192) if cancelled after the first chunk.
            EXPECT_EQ(run.progress.size(), at == UINT64_MAX ? 0u : at == 0 ? 1u : 2u);
            EXPECT_EQ(listing(out), before);
        }
    }
}

// Calls dsp::runExport() itself, with the throwing callback passed straight in. The exception must
// reach the caller, and the working files must be removed on its way out.
TEST(ExportCore, AnExceptionInsideAWriterLeavesNothing) {
    kvtest::TempDir base("kv-export");
    const std::string source = longSource(base / "src");
    const std::string out = base / "out";
    fs::create_directories(out);
    for (const uint8_t format : kFormats) {
        SCOPED_TRACE(int(format));
        std::atomic<bool> cancel{false};
        dsp::ExportResult result;
        EXPECT_THROW(dsp::runExport(
                         requestFor(source, out, format), cancel,
                         [](const dsp::ExportProgress& p) {
                             // Waits for the first chunk, so that working files exist and hold
                             // data when the exception passes through.
                             if (p.framesDone > 0) throw std::runtime_error("out of luck");
                         },
                         result),
                     std::runtime_error);
        EXPECT_TRUE(listing(out).empty());
    }
}

// In a child process whose files may not grow beyond 64 KiB (and which ignores the signal that would
// end it): every format fails with its write sentence and leaves no working file.
TEST(ExportCore, AWriteBeyondTheFileSizeLimitFailsAndLeavesNothing) {
    kvtest::TempDir base("kv-export");
    const std::string source = longSource(base / "src");
    const std::string out = base / "out";
    fs::create_directories(out);
    // Every format goes well past 64 KiB with this source: the raw frames alone take 20000 × 9 =
    // 180000 bytes. COMTRADE fails in its .dat, which holds the samples.
    const std::pair<uint8_t, std::string> failures[] = {
        {dsp::kExportRaw, "写文件失败：" + out + "/B/wave_000.dat.part"},
        {dsp::kExportCsv, "写文件失败：" + out + "/B.csv.part"},
        {dsp::kExportComtrade, "写 DAT 文件失败：" + out + "/B.dat.part"},
    };
    for (const auto& [format, sentence] : failures) {
        SCOPED_TRACE(sentence);
        // Brings the child's error sentence back; its memory is separate, so the parent can't see
        // the result itself.
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The limit applies to a whole process, and a lowered hard limit can't be raised again
        // without privileges, so only the child takes it on. With SIGXFSZ ignored, a write past
        // the limit fails with an error that the export can report, instead of ending the process.
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::atomic<bool> cancel{false};
            dsp::ExportResult result;
            dsp::runExport(
                requestFor(source, out, format), cancel, [](const dsp::ExportProgress&) {}, result);
            // The child makes no assertions. It sends its sentence, or "ok", and leaves through
            // _exit(), which runs no destructors or exit handlers, so the objects copied from the
            // parent are not torn down twice.
            const std::string error = result.ok ? "ok" : result.error;
            (void)!::write(pipeEnds[1], error.data(), error.size());
            ::_exit(0);
        }
        ::close(pipeEnds[1]);
        std::string error;
        char buffer[512];
        // Reads until the end of the pipe. That end comes only because the parent closed its own
        // copy of the write end above; with the copy open, read() would wait forever.
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, size_t(n));
        ::close(pipeEnds[0]);
        int status = 0;
        // Collects the child, so that none is left behind when the next format forks.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(error, sentence);
        EXPECT_TRUE(listing(out).empty());
    }
}

// The step the hook fails: its kind and the end of the path it acts on.
struct Fault {
    // Both fields must match before a step fails.
    platform::FileStep step;
    std::string pathEnd;
};
// Shared between the test, which sets it before installing the hook, and failTheStep(), which has
// no other way to learn what to fail.
Fault g_fault;

// Returns the errno value the step should fail with, or 0 to let it go ahead. The path is compared
// by its end, so "/B.csv" hits the final name but not "/B.csv.part".
int failTheStep(platform::FileStep step, const std::string& path, uint64_t) {
    const std::string& end = g_fault.pathEnd;
    // The length test has to come first: the sizes are unsigned, and for a path shorter than the
    // ending the difference would wrap and compare() would throw.
    const bool match = path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
    return step == g_fault.step && match ? EIO : 0;
}

// Goes through creating, writing and moving for each format's files. In a raw export the folder B
// has to disappear as well, or the listing would not be empty.
TEST(ExportCore, AFailingStepTakesBackWhatTheExportWrote) {
    kvtest::TempDir base("kv-export");
    const std::string source = longSource(base / "src");
    const std::string out = base / "out";
    using platform::FileStep;
    struct Case {
        uint8_t format;
        Fault fault;
        std::string error;
    };
    // Create and write failures name the file or the kind of output. A failed move gives the
    // system's text instead, here the one for EIO. Moves are matched by the final name, the other
    // steps by the .part name.
    const Case cases[] = {
        {dsp::kExportRaw,
         {FileStep::CreateOutput, "/B/wave_000.dat.part"},
         "建不了输出文件：" + out + "/B/wave_000.dat.part"},
        {dsp::kExportRaw,
         {FileStep::CreateOutput, "/B/wave_000.json.part"},
         "建不了导出说明：" + out + "/B/wave_000.json.part"},
        {dsp::kExportRaw,
         {FileStep::WriteOutput, "/B/wave_000.json.part"},
         "写导出说明失败：" + out + "/B/wave_000.json.part"},
        {dsp::kExportRaw, {FileStep::MoveNoReplace, "/B/wave_000.dat"}, "改名失败：Input/output error"},
        // The data file already has its name when the description's move fails: it goes too.
        {dsp::kExportRaw, {FileStep::MoveNoReplace, "/B/wave_000.json"}, "改名失败：Input/output error"},
        {dsp::kExportCsv, {FileStep::CreateOutput, "/B.csv.part"}, "建不了输出文件：" + out + "/B.csv.part"},
        {dsp::kExportCsv, {FileStep::MoveNoReplace, "/B.csv"}, "改名失败：Input/output error"},
        {dsp::kExportComtrade, {FileStep::CreateOutput, "/B.dat.part"}, "建不了 COMTRADE 输出文件"},
        {dsp::kExportComtrade, {FileStep::WriteOutput, "/B.cfg.part"}, "写 CFG 文件失败：" + out + "/B.cfg.part"},
        {dsp::kExportComtrade, {FileStep::WriteOutput, "/B.dat.part"}, "写 DAT 文件失败：" + out + "/B.dat.part"},
        {dsp::kExportComtrade, {FileStep::MoveNoReplace, "/B.cfg"}, "改名失败：Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.pathEnd);
        g_fault = c.fault;
        platform::setFileFaultHook(failTheStep);
        const Outcome run = runExport(requestFor(source, out, c.format));
        // Taken out before the checks, so that no later file operation, in this test or another,
        // meets the fault.
        platform::setFileFaultHook(nullptr);
        EXPECT_EQ(run.result.error, c.error);
        expectEmptyResult(run.result);
        EXPECT_TRUE(listing(out).empty());
    }
}

// Checks that a read error in mid-export is passed on word for word and that the files begun are
// removed.
TEST(ExportCore, ACorruptBlockFailsWithTheReadersSentence) {
    kvtest::TempDir base("kv-export");
    readertest::RecordingSettings settings;
    settings.compress = true;
    const std::string source = readertest::record(base.path(), readertest::countingStream(), settings);
    // Damage the middle of the second shard's third block.
    const json description = json::parse(kvtest::fileText(source + "/wave_001.json"));
    // Index 2 is the third block; its entry gives the offset and size of the compressed bytes in
    // the shard's data file.
    const json& block = description["录波"]["compression"]["blocks"][2];
    std::string data = kvtest::fileText(source + "/wave_001.dat");
    // XOR with a nonzero value always changes the byte while the file keeps its length, so the
    // offsets in the description still hold and only the block's content is bad.
    data[block["comp_off"].get<size_t>() + block["comp_size"].get<size_t>() / 2] ^= 0x55;
    kvtest::writeText(source + "/wave_001.dat", data);

    dsp::FileIndex index;
    std::string readerSentence;
    std::vector<uint8_t> frames;
    ASSERT_TRUE(index.open(source, dsp::FileIndex::WholeDirectory, readerSentence));
    // Opening succeeds, since the damage shows only when the block is read. Reading the whole run
    // here yields the sentence that the exports must repeat.
    ASSERT_FALSE(index.readFrames(0, index.runFrames, frames, readerSentence));
    const std::string out = base / "out";
    for (const uint8_t format : {dsp::kExportRaw, dsp::kExportCsv}) {
        const Outcome run = runExport(requestFor(source, out, format));
        EXPECT_EQ(run.result.error, readerSentence);
        expectEmptyResult(run.result);
        EXPECT_TRUE(listing(out).empty());
    }
}

}  // namespace
