// modplay from its command line: options, the checks of bad files, and whole runs that
// show the end of the first pass, the passes, the timeline and the WAV.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "devices/config.h"
#include "options.h"
#include "player/it_fixture.h"
#include "player/xm_fixture.h"
#include "pc/machine.h"
#include "run_fixture.h"
#include "songcheck.h"

namespace {

namespace fs = std::filesystem;
using modplaytest::Millis;
using modplaytest::ModplayRun;
using modplaytest::ReadWav;
using modplaytest::TinyMod;
using modplaytest::Wav;

TEST(ModplayOptions, Parses) {
  modplay::Options o;
  std::string error;
  ASSERT_TRUE(modplay::ParseOptions(
      {"--device", "sb16", "--wav", "out.wav", "--loops", "2", "--gain", "-8", "song.mod"}, o, error));
  EXPECT_EQ(o.gainDb, -8.0);
  EXPECT_EQ(o.device, modplay::Device::Sb16);
  EXPECT_EQ(o.output, "out.wav");
  EXPECT_EQ(o.loops, 2);
  EXPECT_EQ(o.files, std::vector<std::string>{"song.mod"});
  modplay::Options d;
  ASSERT_TRUE(modplay::ParseOptions({"x.s3m"}, d, error));
  EXPECT_EQ(d.device, modplay::Device::Gus);
  EXPECT_EQ(d.loops, 1);
  // Without --gain each song gets its own.
  EXPECT_FALSE(d.gainGiven);
  ASSERT_TRUE(modplay::ParseOptions({"--gain", "0", "x.s3m"}, d, error));
  EXPECT_TRUE(d.gainGiven);
  EXPECT_EQ(d.gainDb, 0.0);
  EXPECT_EQ(d.rules, player::RuleSet::Tracker);
  EXPECT_EQ(modplay::DeviceVariable(modplay::Device::GusPit).second, "240,3,3,11");
  EXPECT_EQ(modplay::DeviceVariable(modplay::Device::SbPro).second, "A220 I5 D1 T3");
}

// Each card's driver is told the device that the card's variable names: what detection
// from that variable finds, field for field.
TEST(ModplayOptions, EachCardsDriverChoiceIsWhatItsVariableNames) {
  for (const modplay::Device device : {modplay::Device::Gus, modplay::Device::GusPit, modplay::Device::Sb,
                                       modplay::Device::SbPro, modplay::Device::Sb16}) {
    const auto [name, value] = modplay::DeviceVariable(device);
    pc::MachineConfig config;
    config.environment = {{name, value}};
    pc::PowerOn(config, nullptr);
    devices::deviceConfig = {};
    const devices::DeviceChoice choice = modplay::DriverChoice(device);
    EXPECT_EQ(devices::DetectDevice(0), choice.deviceId) << value;
    EXPECT_EQ(devices::deviceConfig.port, choice.port) << value;
    EXPECT_EQ(devices::deviceConfig.irq, choice.irq) << value;
    EXPECT_EQ(devices::deviceConfig.dma, choice.dma) << value;
  }
}

// The forms a command line may take: values after "=" or as the next argument, short
// names, several files, "--" before a file that looks like an option; and the other
// players' names for the same things.
TEST(ModplayOptions, TakesTheUsualForms) {
  struct Case {
    std::vector<std::string> args;
    void (*check)(const modplay::Options&);
  };
  const Case cases[] = {
      {{"--seconds=3", "a.mod"}, [](const modplay::Options& o) { EXPECT_EQ(o.seconds, 3.0); }},
      {{"-d", "sb", "-o", "x.flac", "a.mod"},
       [](const modplay::Options& o) {
         EXPECT_EQ(o.device, modplay::Device::Sb);
         EXPECT_EQ(o.output, "x.flac");
       }},
      {{"-dsbpro", "--output=-", "a.mod"},
       [](const modplay::Options& o) {
         EXPECT_EQ(o.device, modplay::Device::SbPro);
         EXPECT_EQ(o.output, "-");
       }},
      {{"--samplerate", "48000", "--channels=2", "--wav", "o.wav", "a.mod"},
       [](const modplay::Options& o) {
         EXPECT_EQ(o.sampleRate, 48000u);
         EXPECT_EQ(o.channels, 2);
       }},
      {{"a.mod", "--shuffle", "b.s3m", "--", "-c.mod"},
       [](const modplay::Options& o) {
         EXPECT_TRUE(o.shuffle);
         EXPECT_EQ(o.files, (std::vector<std::string>{"a.mod", "b.s3m", "-c.mod"}));
       }},
      {{"--loops", "0", "a.mod"}, [](const modplay::Options& o) { EXPECT_EQ(o.loops, 0); }},
      {{"--repeat", "-1", "a.mod"}, [](const modplay::Options& o) { EXPECT_EQ(o.loops, 0); }},
      {{"--repeat=2", "a.mod"}, [](const modplay::Options& o) { EXPECT_EQ(o.loops, 3); }},
      {{"--seek", "90.5", "a.mod"}, [](const modplay::Options& o) { EXPECT_EQ(o.seekSeconds, 90.5); }},
      {{"--info", "a.mod", "b.mod"}, [](const modplay::Options& o) { EXPECT_TRUE(o.info); }},
      {{"--rules", "intro", "a.mod"}, [](const modplay::Options& o) { EXPECT_EQ(o.rules, player::RuleSet::Intro); }},
      {{"-V"}, [](const modplay::Options& o) { EXPECT_TRUE(o.version); }},
      {{"-h", "--bogus"}, [](const modplay::Options& o) { EXPECT_TRUE(o.help); }},
      {{"-t", "5", "a.mod"}, [](const modplay::Options& o) { EXPECT_EQ(o.seconds, 5.0); }},
      {{"--time=2.5", "a.mod"}, [](const modplay::Options& o) { EXPECT_EQ(o.seconds, 2.5); }},
      {{"--time", "5", "-o", "x.wav", "a.mod"},
       [](const modplay::Options& o) {
         EXPECT_EQ(o.seconds, 5.0);
         EXPECT_EQ(o.output, "x.wav");
         EXPECT_TRUE(o.timeline.empty());  // not a timeline named "5"
       }},
      {{"--seek", "10", "--end-time", "25", "a.mod"}, [](const modplay::Options& o) { EXPECT_EQ(o.seconds, 15.0); }},
      {{"-l", "a.mod"}, [](const modplay::Options& o) { EXPECT_EQ(o.loops, 0); }},
      {{"--loop", "a.mod"},
       [](const modplay::Options& o) {
         EXPECT_EQ(o.loops, 0);
         EXPECT_EQ(o.files, std::vector<std::string>{"a.mod"});  // not a count of loops
       }},
      {{"--stdout", "a.mod"}, [](const modplay::Options& o) { EXPECT_EQ(o.output, "-"); }},
      {{"-m", "-o", "x.wav", "a.mod"}, [](const modplay::Options& o) { EXPECT_EQ(o.channels, 1); }},
      {{"--mono", "--channels", "1", "-o", "x.wav", "a.mod"}, [](const modplay::Options& o) { EXPECT_EQ(o.channels, 1); }},
      {{"-q", "a.mod"}, [](const modplay::Options& o) { EXPECT_TRUE(o.quiet); }},
      {{"--quiet", "--random", "a.mod"},
       [](const modplay::Options& o) {
         EXPECT_TRUE(o.quiet);
         EXPECT_TRUE(o.shuffle);
       }},
      {{"--force", "-o", "x.wav", "a.mod"}, [](const modplay::Options& o) { EXPECT_TRUE(o.force); }},
      {{"-qmt", "1", "-ox.wav", "a.mod"},
       [](const modplay::Options& o) {
         EXPECT_TRUE(o.quiet);
         EXPECT_EQ(o.channels, 1);
         EXPECT_EQ(o.seconds, 1.0);
         EXPECT_EQ(o.output, "x.wav");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    modplay::Options o;
    std::string error;
    ASSERT_TRUE(modplay::ParseOptions(c.args, o, error)) << error;
    c.check(o);
  }
}

TEST(ModplayOptions, RefusesBadArgumentsNamingTheLimitOrTheClash) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case bad[] = {
      {{}, "no file"},
      {{"--device", "adlib", "a.mod"}, "gus, gus-pit, sb, sbpro or sb16"},
      {{"--device"}, "--device needs a value"},
      {{"--seconds", "0", "a.mod"}, "above 0 and up to 86400"},
      {{"--seconds", "86401", "a.mod"}, "above 0 and up to 86400"},
      {{"--seconds=ten", "a.mod"}, "not \"ten\""},
      {{"--seconds", "nan", "a.mod"}, "not \"nan\""},
      {{"--loops", "1.5", "a.mod"}, "from 0 (until stopped) to 1000"},
      {{"--repeat", "-2", "a.mod"}, "from -1 (until stopped) to 999"},
      {{"--gain", "-100", "a.mod"}, "from -60 to 20"},
      {{"--gain", "6dB", "a.mod"}, "from -60 to 20"},
      {{"--seek", "-1", "a.mod"}, "--seek needs a song time"},
      {{"--channels", "3", "--wav", "a.wav", "a.mod"}, "--channels needs 1 or 2"},
      {{"--samplerate", "1000", "--wav", "a.wav", "a.mod"}, "from 8000 to 192000"},
      {{"--bogus", "a.mod"}, "unknown option --bogus"},
      {{"--rules", "protracker", "a.mod"}, "unknown rules 'protracker' (tracker or intro)"},
      // Long names only as a whole, with what a near miss may have meant.
      {{"--s", "3", "a.mod"}, "unknown option --s (did you mean --stdout, --seconds, --seek, --shuffle or --samplerate?)"},
      {{"--tim", "5", "a.mod"}, "unknown option --tim (did you mean --timeline or --time?)"},
      {{"--timelines", "t.txt", "a.mod"}, "unknown option --timelines (did you mean --timeline?)"},
      {{"--samp=48000", "-o", "x.wav", "a.mod"}, "unknown option --samp (did you mean --samplerate?)"},
      {{"--lop", "a.mod"}, "unknown option --lop (did you mean --loop?)"},
      {{"--inf=yes", "a.mod"}, "unknown option --inf (did you mean --info?)"},
      {{"-t", "0", "a.mod"}, "--time needs a number of seconds above 0"},
      {{"--end-time", "5", "--seek", "5", "a.mod"}, "--end-time 5 is not after --seek 5: nothing would play"},
      {{"--loop", "-o", "x.wav", "a.mod"}, "--loop plays until stopped"},
      {{"-l", "--loops", "2", "a.mod"}, "--loop and --loops cannot go together: give one number of passes"},
      {{"-t", "5", "--seconds", "3", "a.mod"}, "--time and --seconds cannot go together: give one time"},
      {{"--end-time", "5", "-l", "a.mod"}, "--end-time and --loop cannot go together"},
      {{"--stdout", "-o", "x.wav", "a.mod"}, "--stdout and --output x.wav cannot go together"},
      {{"-m", "--channels", "2", "-o", "x.wav", "a.mod"}, "--mono and --channels 2 cannot go together"},
      {{"-m", "a.mod"}, "--mono is for a file"},
      {{"--info", "-t", "3", "a.mod"}, "cannot go with --time"},
      {{"--info", "--stdout", "a.mod"}, "cannot go with --stdout"},
      {{"--info=yes", "a.mod"}, "--info takes no value"},
      {{"-x", "a.mod"}, "unknown option -x"},
      {{"--wav=", "a.mod"}, "--wav needs a file name"},
      {{"--info", "--wav", "x.wav", "a.mod"}, "cannot go with --wav"},
      {{"--info", "--timeline", "t.txt", "a.mod"}, "cannot go with --timeline"},
      {{"--info", "--loops", "2", "a.mod"}, "cannot go with --loops"},
      {{"--info", "--seek", "2", "a.mod"}, "cannot go with --seek"},
      {{"--seconds", "5", "--loops", "2", "a.mod"}, "cannot go together"},
      {{"--loops", "2", "--repeat", "1", "a.mod"}, "cannot go together"},
      {{"--samplerate", "48000", "a.mod"}, "--samplerate is for a file"},
      {{"--channels", "1", "a.mod"}, "--channels is for a file"},
      {{"--loops", "0", "--wav", "a.wav", "a.mod"}, "--loops 0 plays until stopped"},
      {{"--repeat", "-1", "--wav", "-", "a.mod"}, "--repeat -1 plays until stopped"},
      {{"--timeline", "t.txt", "a.mod", "b.mod"}, "--timeline goes with one file"},
  };
  for (const Case& c : bad) {
    modplay::Options o;
    std::string error;
    EXPECT_FALSE(modplay::ParseOptions(c.args, o, error)) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// A file that cannot be played is said in one line that names what it is or what is wrong,
// with exit code 1; --info says the same line with the same code, on every card, and
// leaves no output file behind.
TEST_F(ModplayRun, BadFilesGetOneLineAndCode1AndInfoAgrees) {
  std::vector<std::uint8_t> noise(5000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  const std::vector<std::uint8_t> mod = TinyMod(2, {});
  std::vector<std::uint8_t> truncated = mod;
  truncated.resize(1084 + 1500);  // ends inside the second pattern
  std::vector<std::uint8_t> noSamples = mod;
  noSamples.resize(mod.size() - 30);  // the sample data cut short: only loading it shows
  auto tagged = [&](std::size_t at, std::string_view tag) {
    std::vector<std::uint8_t> d = noise;
    std::memcpy(d.data() + at, tag.data(), tag.size());
    return d;
  };
  std::vector<std::uint8_t> s3m(600, 0);
  std::memcpy(s3m.data() + 44, "SCRM", 4);
  s3m[0x20] = 200;  // 200 orders, 200 instruments: lists past the file's end
  s3m[0x22] = 200;
  std::vector<std::uint8_t> shortXm = tagged(0, "Extended Module: ");
  shortXm.resize(70);  // ends before the header's first 80 bytes
  std::vector<std::uint8_t> orders = mod;
  orders[952 + 1] = 200;  // an order entry past the 128 patterns a MOD holds
  // IT files: the header cut, lists past the end, a pattern past the end, 33 channels.
  fixture::ItFile it;
  it.patterns[0].cells = {fixture::ItCell{0, 0, 60}};
  const std::vector<std::uint8_t> goodIt = it.Build();
  std::vector<std::uint8_t> itLists = goodIt;
  itLists[0x24] = 200;  // 200 samples
  std::vector<std::uint8_t> itPattern = goodIt;
  itPattern.resize(itPattern.size() - 2);
  it.patterns[0].cells.push_back(fixture::ItCell{1, 32, 60});
  const std::vector<std::uint8_t> itChannels = it.Build();
  struct Case {
    std::string file;
    std::string says;
  };
  ASSERT_EQ(mkfifo((dir / "fifo.mod").c_str(), 0600), 0);  // would block a reader for ever
  for (const Case& c : {
           Case{(dir / "missing.mod").string(), "no such file"},
           Case{Write("short.mod", std::vector<std::uint8_t>(100, 1)),
                "not a known module (no tag of one, and too short for a MOD header: 100 bytes)"},
           Case{Write("noise.bin", noise),
                "not a known module (no tag of one, and as a 15-instrument MOD its instrument volumes are out of range)"},
           Case{Write("short.xm", shortXm), "damaged: the XM header is cut short"},
           Case{Write("short.it", std::vector<std::uint8_t>(goodIt.begin(), goodIt.begin() + 100)),
                "too short for an IT header (100 bytes of at least 192)"},
           Case{Write("lists.it", itLists), "damaged: the IT header's lists run past the end of the file"},
           Case{Write("pattern.it", itPattern), "damaged: a pattern lies past the end of the file"},
           Case{Write("channels.it", itChannels), "has more than 32 channels"},
           Case{Write("song.mtm", tagged(0, "MTM")), "a MultiTracker module: not supported (MOD, S3M, XM and IT are)"},
           Case{Write("song.med", tagged(0, "MMD1")), "an OctaMED module: not supported (MOD, S3M, XM and IT are)"},
           Case{Write("song.stm", tagged(20, "!Scream!")), "a Scream Tracker 2 module: not supported (MOD, S3M, XM and IT are)"},
           Case{Write("song.mid", tagged(0, "MThd")), "a MIDI file: not a module"},
           Case{Write("hmn.mod", tagged(1080, "FEST")), "a His Master's Noise module: not supported (MOD, S3M, XM and IT are)"},
           Case{Write("dtm.mod", tagged(1080, "FA08")), "a Digital Tracker module: not supported (MOD, S3M, XM and IT are)"},
           Case{Write("song.gz", tagged(0, "\x1F\x8B")), "a gzip-compressed file: not a module (unpack it first)"},
           Case{Write("short.s3m", std::vector<std::uint8_t>(s3m.begin(), s3m.begin() + 200)),
                "too short for an S3M header (200 bytes of at least 500)"},
           Case{Write("lists.s3m", s3m), "damaged: the S3M header's lists run past the end of the file (600 of 696 bytes)"},
           Case{Write("orders.mod", orders), "damaged: its order list names pattern 200 (127 at most)"},
           Case{Write("cut.mod", truncated), "damaged: the file ends early"},
           Case{Write("nosamples.mod", noSamples), "damaged: the file ends early"},
           Case{dir.string(), "cannot be read: it is a directory"},
           Case{(dir / "fifo.mod").string(), "cannot be read: it is not a regular file"},
       }) {
    SCOPED_TRACE(c.file);
    const std::string line = "modplay: " + c.file + ": " + c.says + "\n";
    for (const char* device : {"gus", "sb16"}) {
      SCOPED_TRACE(device);
      std::string errors, out;
      EXPECT_EQ(Run(std::string("-d ") + device + " --wav " + (dir / "x.wav").string() + " " + c.file, &errors), 1);
      EXPECT_EQ(errors, line);
      EXPECT_FALSE(fs::exists(dir / "x.wav"));
      EXPECT_EQ(Run(std::string("-d ") + device + " --info " + c.file, &errors, &out), 1);
      EXPECT_EQ(errors, line);
      EXPECT_EQ(out, "");
    }
  }
}

TEST_F(ModplayRun, OutputsThatCannotBeWrittenGetOneLine) {
  std::string song = Write("plain.mod", TinyMod(1, {}));
  // Neither "no" nor anything in it exists, so a file under this path can't be created.
  const std::string missing = (dir / "no" / "such").string();
  struct Case {
    std::string args;
    std::string file;
    int code;  // 2: refused before playing; 74: failed while writing
  };
  // /dev/full opens like a normal file and fails on writing with "no space left", so that error
  // shows up only once output is under way. In the --timeline cases the WAV can be written, and
  // the message has to name the timeline instead.
  for (const Case& c : {Case{"--wav " + missing + ".wav", missing + ".wav", 2},
                        Case{"--wav " + dir.string(), dir.string(), 2},
                        Case{"--wav a.wav --timeline " + missing + ".txt", missing + ".txt", 2},
                        Case{"--wav /dev/full", "/dev/full", 74},
                        Case{"--wav " + (dir / "a.wav").string() + " --timeline /dev/full", "/dev/full", 74}}) {
    std::string errors;
    EXPECT_EQ(Run(c.args + " " + song, &errors), c.code) << c.args;
    // rfind with position 0 looks only at the start, so the message must begin with this text.
    EXPECT_EQ(errors.rfind("modplay: cannot write " + c.file + ": ", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

// The outputs never take the place of a song being read, whatever the name that leads to
// it; another file only with --force; a FIFO without a reader is refused at once. Each
// refusal is one line, before anything plays, and leaves every file as it was.
TEST_F(ModplayRun, OutputsNeverReplaceTheSongOrAFileUnasked) {
  const std::vector<std::uint8_t> mod = TinyMod(1, {});
  const std::string song = Write("song.wav", mod);  // a song whose name says WAV
  const std::string other = Write("other.mod", mod);
  const std::string kept = Write("kept.wav", {'k', 'e', 'p', 't'});
  fs::create_hard_link(song, dir / "hard.wav");
  fs::create_symlink(song, dir / "soft.wav");
  ASSERT_EQ(mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
  struct Case {
    std::string args;
    std::string says;
  };
  const std::string d = dir.string() + "/";
  for (const Case& c : {
           Case{"-o " + song + " " + song, "cannot write " + song + ": it is a file this run reads"},
           Case{"--force -o " + song + " " + song, "it is a file this run reads"},
           Case{"--force -o " + d + "hard.wav " + other + " " + song, "it is " + song + ", a file this run reads"},
           Case{"--force -o " + d + "soft.wav " + song, "it is " + song + ", a file this run reads"},
           Case{"-o " + kept + " " + other, "cannot write " + kept + ": the file exists (--force replaces it)"},
           Case{"-o " + d + "x.wav --timeline " + song + " " + song, "cannot write " + song + ": it is a file"},
           Case{"-o " + d + "x.wav --timeline " + d + "x.wav " + song, "it is the --output file too"},
           Case{"-o " + d + "fifo.wav " + song, "cannot write " + d + "fifo.wav: it is a FIFO that no program reads"},
       }) {
    SCOPED_TRACE(c.args);
    std::string errors;
    EXPECT_EQ(Run(c.args, &errors), 2);
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(modplaytest::Slurp(song), std::string(mod.begin(), mod.end()));
    EXPECT_EQ(modplaytest::Slurp(kept), "kept");
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
  }
  // With --force the file is replaced, by a new file that keeps its permissions.
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(Run("--force -t 1 -o " + kept + " " + other), 0);
  EXPECT_EQ(ReadWav(kept).Seconds(), 1.0);
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A FIFO that a program reads gets the sound as a stream.
  // The reader may not be there yet when modplay looks: it is then refused, and the reader
  // is let go with nothing (and tried again).
  const std::string fifo = d + "fifo.wav";
  const std::string command = "cat " + fifo + " > " + d + "from-fifo.wav & c=$!; sleep 0.1; " + ZQ_MODPLAY +
                              " -t 1 -o " + fifo + " " + other + " 2>/dev/null; s=$?; [ $s -eq 0 ] || : > " + fifo +
                              "; wait $c; exit $s";
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (WEXITSTATUS(std::system(command.c_str())) == 0) break;
  }
  const Wav streamed = ReadWav(dir / "from-fifo.wav");
  EXPECT_EQ(streamed.samples.size(), ReadWav(kept).samples.size());
}

// A render that fails while it writes (here a file-size limit, as a full disk) leaves the
// name as it was: no half-written file takes it, the file it held before stays.
TEST_F(ModplayRun, AFailedRenderLeavesTheNameAsItWas) {
  const std::string song = Write("song.mod", TinyMod(1, {}));
  const std::string old = Write("old.wav", {'o', 'l', 'd'});
  for (const char* output : {"old.wav", "new.wav", "new.flac"}) {
    SCOPED_TRACE(output);
    const std::string path = (dir / output).string();
    const int status = std::system(("ulimit -f 64; " + std::string(ZQ_MODPLAY) + " --force -t 20 -o " + path + " " +
                                    song + " 2>" + (dir / "err.txt").string())
                                       .c_str());
    EXPECT_EQ(WEXITSTATUS(status), 74);
    const std::string errors = modplaytest::Slurp(dir / "err.txt");
    EXPECT_EQ(errors.rfind("modplay: cannot write " + path + ": File too large", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    if (std::string(output) == "old.wav") {
      EXPECT_EQ(modplaytest::Slurp(old), "old");
    } else {
      EXPECT_FALSE(fs::exists(path));
    }
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
  }
}

// A stop signal during a render completes the file written so far, under its own name,
// with sizes that match what it holds; a second signal before that ends modplay at once
// and leaves no file (nor the temporary one) behind.
TEST_F(ModplayRun, StopSignalsDuringARenderLeaveAValidWavOrNone) {
  // A day of sound takes far longer to render than the signal takes to come; it comes
  // once the sound has begun to reach the file (its temporary name in the same folder).
  std::string song = Write("plain.mod", TinyMod(1, {}));
  struct Case {
    const char* signals;  // sent while the render is stopped, then it goes on
    int code;  // 0: 128 and either signal's number (the second one handled ends it)
    bool kept;
  };
  for (const Case& c : {Case{"INT", 130, true}, Case{"TERM", 143, true}, Case{"HUP", 129, true},
                        Case{"INT TERM", 0, false}}) {
    SCOPED_TRACE(c.signals);
    const std::string wav = (dir / "a.wav").string();
    fs::remove(wav);
    const std::string command =
        std::string(ZQ_MODPLAY) + " --device sb --seconds 86400 --wav " + wav + " " + song + " 2>" +
        (dir / "err.txt").string() + " & p=$!; i=0; while [ $(cat " + dir.string() +
        "/.a.wav.*.part 2>/dev/null | wc -c) -lt 200000 ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; "
        "kill -STOP $p; for s in " + c.signals + "; do kill -$s $p; done; kill -CONT $p; wait $p";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    EXPECT_TRUE(c.code != 0 ? code == c.code : code == 130 || code == 143) << code;
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
    }
    if (!c.kept) {
      EXPECT_FALSE(fs::exists(wav));
      continue;
    }
    const std::string bytes = modplaytest::Slurp(wav);
    ASSERT_GT(bytes.size(), 200000u);
    auto le32 = [&](std::size_t at) {
      return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
                                        static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
                                        static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24);
    };
    EXPECT_EQ(le32(40), bytes.size() - 44);  // the data size in the header is what the file holds
    EXPECT_EQ(le32(4), bytes.size() - 8);
  }
}

// A live module (zq-live.so beside the program) that is damaged is refused in one line,
// before anything plays: cut short, it would be mapped past its end and end the program.
TEST_F(ModplayRun, ADamagedLiveModuleIsOneLineNotACrash) {
  const fs::path program = fs::path(ZQ_MODPLAY);
  const std::string whole = modplaytest::Slurp(program.parent_path() / "zq-live.so");
  ASSERT_GT(whole.size(), 4096u);
  fs::copy_file(program, dir / "modplay");
  const std::string song = Write("song.mod", TinyMod(1, {}));
  struct Case {
    std::string bytes;
    std::string says;
  };
  for (const Case& c : {Case{whole.substr(0, whole.size() / 2), "is damaged: cut short at"},
                        Case{whole.substr(0, 100), "is damaged: cut short at 100 of"},
                        Case{std::string(5000, 'x'), "invalid ELF header"},
                        Case{"", "file too short"}}) {
    SCOPED_TRACE(c.says);
    std::ofstream(dir / "zq-live.so", std::ios::binary) << c.bytes;
    const std::string err = (dir / "err.txt").string();
    const int status = std::system(((dir / "modplay").string() + " -t 1 " + song + " 2>" + err + " </dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string errors = modplaytest::Slurp(err);
    EXPECT_EQ(errors.rfind("modplay: no audio device (" + (dir / "zq-live.so").string(), 0), 0u) << errors;
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

TEST_F(ModplayRun, FirstPassEndsAtTheJumpBackAndLoopsRepeatIt) {
  // Two orders of 64 rows at speed 6 (7.68 s each), order 1 ends with a jump to order 0;
  // a note at row 0 of each order.
  std::string song = Write("jump.mod", TinyMod(2, {{1, 63, 0x0B, 0}}));
  std::string timeline = (dir / "t.txt").string();
  for (const char* device : {"sb16", "gus"}) {
    SCOPED_TRACE(device);
    // At the card's own level: the onset is found above the Sound Blaster 16's idle level.
    ASSERT_EQ(Run(std::string("--device ") + device + " --gain 0 --force --wav " + (dir / "a.wav").string() + " --timeline " + timeline +
                  " " + song),
              0);
    std::vector<std::string> rows = Lines(timeline);
    ASSERT_EQ(rows.size(), 128u);
    const Wav a = ReadWav(dir / "a.wav");
    // Each row when it is heard: the first note where the WAV's sound starts.
    EXPECT_NEAR(Millis(rows[0]), a.Onset() * 1000, 5.0);
    EXPECT_EQ(rows[0].substr(rows[0].find(' ')), " 0 0");
    EXPECT_NEAR(Millis(rows[1]) - Millis(rows[0]), 120, 1);  // 6 ticks of 20 ms
    EXPECT_EQ(rows[64].substr(rows[64].find(' ')), " 1 0");
    EXPECT_NEAR(Millis(rows[64]) - Millis(rows[0]), 7680, 10);
    EXPECT_EQ(rows[127].substr(rows[127].find(' ')), " 1 63");
    // The WAV holds the pass, 15.36 s, after the card's latency, and ends where the
    // restart is heard: the second pass's first row, and nothing of it.
    EXPECT_NEAR(a.Seconds() - Millis(rows[0]) / 1000.0, 15.36, 0.02);

    ASSERT_EQ(Run(std::string("--device ") + device + " --gain 0 --loops 2 --force --wav " + (dir / "b.wav").string() + " --timeline " +
                  timeline + " " + song),
              0);
    std::vector<std::string> two = Lines(timeline);
    ASSERT_EQ(two.size(), 256u);
    EXPECT_EQ(two[128].substr(two[128].find(' ')), " 0 0");
    EXPECT_NEAR(Millis(two[128]), a.Seconds() * 1000, 5.0);
    const Wav b = ReadWav(dir / "b.wav");
    ASSERT_GT(b.samples.size(), a.samples.size());
    EXPECT_TRUE(std::equal(a.samples.begin(), a.samples.end(), b.samples.begin()));
    EXPECT_NEAR(b.Seconds() - Millis(rows[0]) / 1000.0, 30.72, 0.04);
  }
}

// The first pass ends on its own last sample, on every card: the song falls silent
// before its end, and the restart's note is the first sound after the first pass's WAV.
// The mixer starts a note on the first sample of its tick; the UltraSound starts it once
// the driver has written its voice's registers, a frame or two into its tick.
TEST_F(ModplayRun, TheFirstPassEndsOnItsOwnLastSampleOnEveryCard) {
  // Speed 5 at tempo 97: a pass whose end falls between two of the file's frames.
  std::vector<std::uint8_t> bytes = TinyMod(2, {{0, 0, 0x0F, 97}, {1, 0, 0x0F, 97}, {1, 63, 0x0B, 0}}, 5);
  bytes[1084 + 1024 + 60 * 16 + 2] = 0x0C;  // order 1, row 60: channel 0's note at volume 0
  const std::string song = Write("ends.mod", bytes);
  struct Case {
    const char* device;
    std::size_t lag;  // frames from the end of the pass to the note's first
  };
  for (const Case& c : {Case{"gus", 2}, Case{"gus-pit", 2}, Case{"sb", 0}, Case{"sbpro", 0}, Case{"sb16", 0}}) {
    SCOPED_TRACE(c.device);
    const std::string common = std::string("--force --device ") + c.device + " --wav ";
    ASSERT_EQ(Run(common + (dir / "a.wav").string() + " " + song), 0);
    ASSERT_EQ(Run("--loops 2 " + common + (dir / "b.wav").string() + " " + song), 0);
    const Wav a = ReadWav(dir / "a.wav");
    const Wav b = ReadWav(dir / "b.wav");
    const auto channels = static_cast<std::size_t>(a.channels);
    const std::size_t end = a.samples.size() / channels;  // frames of the first pass
    ASSERT_GT(end, 1000u);
    ASSERT_GT(b.samples.size(), a.samples.size());
    EXPECT_TRUE(std::equal(a.samples.begin(), a.samples.end(), b.samples.begin()));
    // The left side (channel 0's) from a few frames before the end: the silence, then the note.
    const std::int16_t silence = b.samples[(end - 4) * channels];
    std::size_t note = end - 4;
    while (note < end + 10 && b.samples[note * channels] == silence) ++note;
    EXPECT_GE(note, end) << "nothing of the restart is in the first pass";
    EXPECT_LE(note, end + c.lag) << "the first pass has all of its own sound";
  }
}

// A tone that sounds to the end of the pass is in the file to its last frames on every
// card: the Sound Blaster's last block, which the card holds until the block ends, is
// not lost when the driver turns the speaker off to stop.
TEST_F(ModplayRun, TheSoundReachesTheEndOfTheFileOnEveryCard) {
  // Speed 3: the pass ends 35 ms into the plain Sound Blaster's last block.
  const std::string song = Write("tone.mod", TinyMod(1, {}, 3));
  for (const char* device : {"gus", "gus-pit", "sb", "sbpro", "sb16"}) {
    SCOPED_TRACE(device);
    ASSERT_EQ(Run(std::string("--force --device ") + device + " --wav " + (dir / "a.wav").string() + " " + song), 0);
    const Wav wav = ReadWav(dir / "a.wav");
    const auto channels = static_cast<std::size_t>(wav.channels);
    const std::size_t frames = wav.samples.size() / channels;
    const auto last = static_cast<std::size_t>(wav.rate / 100);  // 10 ms: a few periods of the tone
    ASSERT_GT(frames, last);
    const auto tail = wav.samples.end() - static_cast<std::ptrdiff_t>(last * channels);
    const auto [low, high] = std::minmax_element(tail, wav.samples.end());
    EXPECT_GT(*high - *low, 1000);
  }
}

TEST_F(ModplayRun, GainScalesTheCardsOutput) {
  std::string song = Write("plain.mod", TinyMod(1, {}));
  for (const char* device : {"gus", "sb16"}) {
    SCOPED_TRACE(device);
    const std::string run = std::string("--device ") + device + " --seconds 1 --force ";
    ASSERT_EQ(Run(run + "--gain 0 --wav " + (dir / "a.wav").string() + " " + song), 0);
    ASSERT_EQ(Run(run + "--gain -6.0206 --wav " + (dir / "b.wav").string() + " " + song), 0);
    const Wav a = ReadWav(dir / "a.wav");
    const Wav b = ReadWav(dir / "b.wav");
    ASSERT_EQ(a.samples.size(), b.samples.size());
    int loud = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
      ASSERT_NEAR(b.samples[i], a.samples[i] / 2.0, 1.0) << i;
      loud += std::abs(a.samples[i]) > 1000;
    }
    EXPECT_GT(loud, 1000);
    // Without --gain, a song far below full scale plays at the gain --info gives it.
    std::string info;
    ASSERT_EQ(Run("--device " + std::string(device) + " --info " + song, nullptr, &info), 0);
    const std::size_t at = info.find("Gain:");
    ASSERT_NE(at, std::string::npos) << info;
    const std::string gain = info.substr(at + 5, info.find(" dB", at) - at - 5);
    ASSERT_EQ(Run(run + "--gain " + gain + " --wav " + (dir / "c.wav").string() + " " + song), 0);
    ASSERT_EQ(Run(run + "--wav " + (dir / "d.wav").string() + " " + song), 0);
    EXPECT_TRUE(modplaytest::Slurp(dir / "c.wav") == modplaytest::Slurp(dir / "d.wav")) << gain;
  }
}

// A 4-channel MOD of full-scale squares on every channel: the card's own sum passes full
// scale, and so would the MODs' usual level; the default gain stops just below it.
std::vector<std::uint8_t> LoudMod() {
  std::vector<std::uint8_t> d = TinyMod(1, {});
  const std::size_t pattern = 1084;
  for (int c = 0; c < 4; ++c) {
    const std::size_t cell = pattern + 4 * static_cast<std::size_t>(c);
    d[cell] = 0x01;
    d[cell + 1] = 0xAC;
    d[cell + 2] = static_cast<std::uint8_t>(0x10 | (c == 1 ? 0x0F : 0));  // channel 1 keeps its speed
  }
  for (std::size_t i = d.size() - 64; i < d.size(); ++i) d[i] = (i % 64) < 32 ? 127 : 128;
  return d;
}

TEST_F(ModplayRun, ALoudSongsDefaultGainStopsJustBelowFullScale) {
  const std::string song = Write("loud.mod", LoudMod());
  auto extremes = [](const Wav& wav) {
    int peak = 0, full = 0;
    for (std::int16_t s : wav.samples) {
      peak = std::max(peak, std::abs(static_cast<int>(s)));
      full += s == 32767 || s == -32768;
    }
    return std::pair{peak, full};
  };
  for (const char* device : {"gus", "sb16"}) {
    SCOPED_TRACE(device);
    const std::string run = std::string("--device ") + device + " --seconds 1 --force ";
    ASSERT_EQ(Run(run + "--wav " + (dir / "a.wav").string() + " " + song), 0);
    const auto [peak, full] = extremes(ReadWav(dir / "a.wav"));
    EXPECT_EQ(full, 0);
    EXPECT_GE(peak, 32700);
    // The song's level by its header alone would clip it.
    std::string info;
    ASSERT_EQ(Run("--device " + std::string(device) + " --info " + song, nullptr, &info), 0);
    const std::size_t at = info.find("Gain:");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(Run(run + "--gain " + info.substr(at + 5, info.find(" dB", at) - at - 5) + " --wav " +
                  (dir / "b.wav").string() + " " + song),
              0);
    EXPECT_GT(extremes(ReadWav(dir / "b.wav")).second, 0);
  }
}

// In a playlist each file plays at its own default gain: the list's render is the files'
// renders one after the other.
TEST_F(ModplayRun, EachFileOfAListPlaysAtItsOwnGain) {
  const std::string quiet = Write("quiet.mod", TinyMod(1, {}));
  const std::string loud = Write("loud.mod", LoudMod());
  const std::string run = "--device gus --seconds 1 --force --wav ";
  ASSERT_EQ(Run(run + (dir / "q.wav").string() + " " + quiet), 0);
  ASSERT_EQ(Run(run + (dir / "l.wav").string() + " " + loud), 0);
  ASSERT_EQ(Run(run + (dir / "both.wav").string() + " " + quiet + " " + loud), 0);
  std::vector<std::int16_t> expected = ReadWav(dir / "q.wav").samples;
  const std::vector<std::int16_t> second = ReadWav(dir / "l.wav").samples;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_TRUE(ReadWav(dir / "both.wav").samples == expected);
}

// Coming back to a row already played is not by itself the end of the pass. If it were, this
// timeline would stop after its first 4 rows, when row 0 comes round again.
TEST_F(ModplayRun, APatternLoopDoesNotEndThePass) {
  // Rows 0-3 of order 0 loop twice (E60 at row 0, E62 at row 3), then the song goes on.
  std::string song = Write("loop.mod", TinyMod(1, {{0, 0, 0x0E, 0x60}, {0, 3, 0x0E, 0x62}}));
  std::string timeline = (dir / "t.txt").string();
  ASSERT_EQ(Run("--device gus --wav " + (dir / "a.wav").string() + " --timeline " + timeline + " " + song), 0);
  EXPECT_EQ(Lines(timeline).size(), 64u + 8u);  // rows 0-3 three times, then 4-63
}

// A pattern loop whose body a break leaves, entered again by the next order of the same
// pattern, goes on by its count: the pass is the whole song, and the next pass plays its
// rows again. The intro's rules take the break on the loop's row (rows 0-10 four times);
// ProTracker's loop wins over it (rows 0-10 four times in each order: 10.56 s, as
// openmpt123 measures).
TEST_F(ModplayRun, ALoopLeftAndEnteredAgainPlaysOnInThePass) {
  std::vector<std::uint8_t> bytes = TinyMod(1, {{0, 0, 0x0E, 0x60}, {0, 10, 0x0E, 0x63}});
  bytes[950] = 2;  // order 1 plays pattern 0 again
  bytes[1084 + 10 * 16 + 1 * 4 + 2] = 0x0D;  // row 10, channel 1 (before the loop's): a break to row 0
  const std::string song = Write("reentered.mod", bytes);
  const std::string timeline = (dir / "t.txt").string();
  struct Case {
    const char* rules;
    std::size_t rows;
  };
  for (const Case& c : {Case{"intro", 44}, Case{"tracker", 88}}) {
    SCOPED_TRACE(c.rules);
    const std::string run = std::string("--device sb16 --rules ") + c.rules + " --force --timeline " + timeline + " --wav ";
    ASSERT_EQ(Run(run + (dir / "a.wav").string() + " " + song), 0);
    const std::vector<std::string> one = Lines(timeline);
    ASSERT_EQ(one.size(), c.rows);
    EXPECT_NEAR(ReadWav(dir / "a.wav").Seconds() - Millis(one.front()) / 1000.0, 0.12 * static_cast<double>(c.rows), 0.02);
    ASSERT_EQ(Run("--loops 2 " + run + (dir / "b.wav").string() + " " + song), 0);
    const std::vector<std::string> two = Lines(timeline);
    ASSERT_EQ(two.size(), 2 * c.rows);
    for (std::size_t i = 0; i < c.rows; ++i) {
      EXPECT_EQ(two[c.rows + i].substr(two[c.rows + i].find(' ')), one[i].substr(one[i].find(' '))) << i;
    }
  }
}

// The timeline goes to its file as the rows are heard: a run twenty times as long takes
// no more memory (the rows are not kept until the end), and its timeline is as long.
TEST_F(ModplayRun, ALongTimelineRunKeepsItsMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's allocator holds freed memory back before it is used again, so a
  // run's peak grows with what it frees, not with what it keeps.
  GTEST_SKIP() << "the peak of a run is its allocator's under AddressSanitizer: measured in builds without it";
#endif
  const std::string song = Write("plain.mod", TinyMod(1, {}));
  auto peakKb = [&](const std::string& seconds) {
    const std::string timeline = (dir / ("t" + seconds + ".txt")).string();
    std::vector<std::string> args = {ZQ_MODPLAY, "-q", "-d", "sb16", "-t", seconds, "--force", "-o", "/dev/null",
                                     "--timeline", timeline, song};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return std::make_pair(usage.ru_maxrss, Lines(timeline).size());
  };
  const auto [shortKb, shortRows] = peakKb("600");
  const auto [longKb, longRows] = peakKb("12000");
  EXPECT_NEAR(static_cast<double>(longRows), static_cast<double>(shortRows) * 20, 100.0);  // a row every 120 ms
  EXPECT_LT(longKb - shortKb, 512) << shortKb << " KB for 10 minutes, " << longKb << " KB for 200";
}

TEST_F(ModplayRun, SecondsAndInfo) {
  std::string song = Write("plain.mod", TinyMod(1, {}));
  ASSERT_EQ(Run("--device sb --seconds 2 --wav " + (dir / "a.wav").string() + " " + song), 0);
  // 2 s of the card's mono frames, each one once: 44,444.4 at its 1,000,000 / 45 Hz.
  EXPECT_EQ(fs::file_size(dir / "a.wav") - 44, 2u * 44'445);
  // A time longer than the song's pass plays on, and the timeline holds every row played:
  // 20 s at 120 ms a row, the one pattern over and over.
  std::string timeline = (dir / "t.txt").string();
  ASSERT_EQ(Run("--device sb16 --seconds 20 --wav " + (dir / "b.wav").string() + " --timeline " + timeline + " " + song), 0);
  std::vector<std::string> rows = Lines(timeline);
  ASSERT_GE(rows.size(), 166u);
  EXPECT_EQ(rows[64].substr(rows[64].find(' ')), " 0 0");
  EXPECT_NEAR(Millis(rows[64]) - Millis(rows[0]), 7680, 10);
  EXPECT_EQ(rows[165].substr(rows[165].find(' ')), " 0 37");
  EXPECT_NEAR(Millis(rows[165]) - Millis(rows[0]), 19800, 20);
  std::string out;
  ASSERT_EQ(Run("--info " + song, nullptr, &out), 0);
  EXPECT_NE(out.find("Format:      MOD"), std::string::npos) << out;
  EXPECT_NE(out.find("Channels:    4"), std::string::npos);
  EXPECT_NE(out.find("Duration:    0:08 (7.680 s"), std::string::npos) << out;
  EXPECT_NE(out.find("Instrument 1: (length 64, loop 0-64)\n"), std::string::npos) << out;
}

// An IT song plays on both cards, and --info names the tracker that saved it and lists
// its instruments and samples.
TEST_F(ModplayRun, ItSongsPlayAndAreDescribed) {
  fixture::ItFile it;
  it.createdWith = 0x0211;
  it.compatibleWith = 0x0200;
  it.samples.resize(2);
  it.samples[0].name = "kick";
  it.samples[0].points.assign(300, 20);
  it.samples[0].compressed = 214;
  it.samples[1].points.assign(100, -20);
  it.samples[1].sixteenBit = true;
  it.samples[1].loop = it.samples[1].pingPong = true;
  it.samples[1].loopEnd = 100;
  it.instruments.resize(1);
  it.instruments[0].name = "drums";
  it.instruments[0].nna = 3;
  it.instruments[0].volume = {0x01, {{64, 0}, {0, 10}}};
  for (int k = 60; k < 120; ++k) it.instruments[0].keyboard[static_cast<std::size_t>(k)].second = 2;
  const std::string song = Write("song.it", it.Build());
  for (const char* device : {"gus", "sb16"}) {
    SCOPED_TRACE(device);
    std::string errors, out;
    const fs::path wav = dir / (std::string(device) + ".wav");
    EXPECT_EQ(Run(std::string("-d ") + device + " --wav " + wav.string() + " " + song, &errors), 0) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_GT(fs::file_size(wav), 44u);
    ASSERT_EQ(Run(std::string("-d ") + device + " --info " + song, &errors, &out), 0) << errors;
    for (const char* line : {"Format:      IT (Impulse Tracker 2.11; instruments, linear slides)\n",
                             "Channels:    1\n", "Instruments: 1\n",
                             "Samples:     2 with sample data, of 2 (0.5 KB of points)\n",
                             "Rules:       tracker (Impulse Tracker 2)\n",
                             "Duration:    0:08 (7.680 s, first pass)\n",
                             "Instrument 1: drums (samples 1, 2; new note action fade; envelopes volume)\n",
                             "Sample 1: kick (length 300, 8-bit, compressed (IT 2.14), C-5 at 8363 Hz)\n",
                             "Sample 2: sample (length 100, 16-bit, loop 0-100 ping-pong, C-5 at 8363 Hz)\n",
                             "New notes:   the instruments' new note actions keep released notes playing in the free "
                             "voices\n"}) {
      EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
  }
}

// --info says where an IT song's filter is heard: in the Sound Blaster's mix, not on the
// UltraSound, not at all in a song saved before the tracker had one; that ModPlug's wider
// range is not played; and which of the song's own macros are not the filter's.
TEST_F(ModplayRun, ItInfoSaysWhereTheFilterIsHeard) {
  fixture::ItFile it;
  it.samples.resize(1);
  it.samples[0].points.assign(100, 20);
  it.instruments.resize(1);
  it.patterns[0].cells = {fixture::ItCell{0, 0, 60, 1, -1, 26, 0x40}};
  fixture::ItFile old = it;
  old.createdWith = 0x0211;
  old.compatibleWith = 0x0200;
  fixture::ItFile wide = it;
  wide.flags |= 0x1000;
  fixture::ItFile own = it;
  own.embedMacros = true;
  own.parameterMacros[0] = "F0F000z";
  own.parameterMacros[1] = "F0F002z";
  own.parameterMacros[2] = "F0F003z";
  own.fixedMacros[0x10] = "9c n v";
  own.fixedMacros[0x20] = "F0F0017f";
  const std::string macros = "Macros:      the song's macros SF1..SF2, Z90 are not the filter's: they do nothing here\n";
  struct Case {
    const char* device;
    const fixture::ItFile& song;
    std::string says, saysNot;
  };
  const Case cases[] = {
      {"sb16", it, "Filter:      the song's resonant filter plays in the Sound Blaster's mix\n", "Macros:"},
      {"gus", it, "Filter:      the song's resonant filter is not heard: the UltraSound has none\n", "Macros:"},
      {"sb16", old, "Filter:      saved before Impulse Tracker 2.14, which had no filter: the song's Z commands do nothing\n",
       "Macros:"},
      {"sb16", own, macros, "ZA0"},
      {"sb16", wide, "(the song asks for ModPlug's wider filter range: it plays in Impulse Tracker's)\n", "Macros:"},
      {"sb16", it, "Filter:", "wider filter range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.says);
    const std::string song = Write("song.it", c.song.Build());
    std::string errors, out;
    ASSERT_EQ(Run(std::string("-d ") + c.device + " --info " + song, &errors, &out), 0) << errors;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find(c.saysNot), std::string::npos) << out;
  }
}

TEST(ModplayCheck, CorpusFilesAreModules) {
  for (const auto& entry : fs::recursive_directory_iterator(ZQ_CORPUS_DIR)) {
    std::string ext = entry.path().extension().string();
    if (ext != ".mod" && ext != ".s3m" && ext != ".xm" && ext != ".it") continue;
    EXPECT_EQ(modplay::CheckModuleFile(entry.path().string()), "") << entry.path();
  }
}

// The check takes a file as a 31-instrument MOD by the loader's own signature rule, so
// every signature the loader plays passes, and a header without one is judged by its numbers.
TEST(ModplayCheck, SignaturesAreTheLoaders) {
  const fs::path dir = fs::temp_directory_path() / ("zq-songcheck-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* signature;
    bool module;
  };
  for (const Case c : {Case{"M.K.", true}, Case{"M!K!", true}, Case{"8CHN", true}, Case{"ACHN", true},
                       Case{"16CH", true}, Case{"xxCH", true}, Case{"FLT4", true},
                       Case{"FLT8", true}, Case{"CD81", true}, Case{"FLT5", false}}) {
    // The 1084-byte header and room for one 4-channel pattern. All else is zero, so the
    // instruments have no samples and the signature decides the result.
    std::vector<std::uint8_t> d(1084 + 1024, 0);
    // Byte 950 is the song length in the 31-instrument layout: 20 bytes of title and 31 x 30 of
    // instruments come before it.
    d[950] = 1;
    // With 15 instruments the song length sits at 20 + 15 x 30 = 470. Without this value a header
    // with an unknown signature could still pass as the older layout, and the FLT5 case would
    // prove nothing.
    d[470] = 200;  // as a 15-instrument MOD this song length is out of range
    // Copies the four characters without the string's closing zero; the signature fills the last 4
    // bytes of the header.
    std::memcpy(d.data() + 1080, c.signature, 4);
    const fs::path file = dir / "song.mod";
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before the check opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
    EXPECT_EQ(modplay::CheckModuleFile(file.string()).empty(), c.module) << c.signature;
  }
  fs::remove_all(dir);
}

}  // namespace
