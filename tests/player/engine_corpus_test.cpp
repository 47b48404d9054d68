// Every module of the corpus played through the engine alone: its first pass lasts what
// the reference player (openmpt123 --info) reports, within 1%.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine_timeline.h"

namespace enginetest {
namespace {

struct CorpusFile {
  const char* name;
  double seconds;  // openmpt123 --info, Duration (of the first subsong)
};

const CorpusFile kCorpus[] = {
    {"mod/AnarchyMenu1.mod", 147.839},
    {"mod/The_Last_V8.mod", 138.239},
    {"mod/android-commando_hiscore.mod", 61.439},
    {"mod/corpses.mod", 55.080},
    {"mod/dreamfish-green_beret.mod", 184.560},
    {"mod/dreamfish-sanxion.mod", 331.080},
    {"mod/dreamfish-uridium2_loader.mod", 122.260},
    {"mod/ein1.mod", 184.320},
    {"mod/finally.mod", 101.639},
    {"mod/hiscore.mod", 38.399},
    {"mod/hiscreen.mod", 7.680},
    {"mod/kaupunki.mod", 64.000},
    {"mod/klovninarki.mod", 226.560},
    // Orders 29 and 30 are never reached from the start (order 28 jumps back); the reference
    // reports them as a second subsong of 38.139 s, and its plain --info adds the two
    // (260.860 s). The song proper is --subsong 0.
    {"mod/kollaps-tron.mod", 222.720},
    {"mod/starpaws.mod", 178.096},
    {"s3m/autonom.s3m", 115.200},
    {"s3m/gd-giirm.s3m", 51.839},
    {"s3m/icefront.s3m", 126.719},
    {"s3m/monsterz-music.s3m", 178.128},
    {"s3m/pathogen-music.s3m", 95.999},
    {"s3m/ritam.s3m", 130.560},
};

TEST(EngineCorpus, FirstPassLastsWhatTheReferencePlayerReports) {
  // ZQ_TIMELINE_DIR, when set, receives each file's row timeline.
  const char* timelineDir = std::getenv("ZQ_TIMELINE_DIR");
  for (const CorpusFile& file : kCorpus) {
    SCOPED_TRACE(file.name);
    const MeasuredFile measured = MeasureFile(ZQ_CORPUS_DIR, file.name, timelineDir != nullptr);
    ASSERT_TRUE(measured.loaded) << "load status " << measured.loadStatus;
    EXPECT_TRUE(measured.pass.ended);
    EXPECT_NEAR(measured.pass.seconds, file.seconds, file.seconds * 0.01);
    std::printf("%-36s %9.3f s  reference %9.3f s\n", file.name, measured.pass.seconds,
                file.seconds);
    if (timelineDir != nullptr) {
      std::string out = std::string(timelineDir) + "/" + std::string(file.name).substr(4) + ".txt";
      std::ofstream(out) << TimelineText(measured.pass);
    }
  }
}

}  // namespace
}  // namespace enginetest
