// Our it_flite program: Italian speech into a WAVE file and a label file that
// the phoneme timing reader reads, with labels that the "it" dictionary names.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ItalianLabels.h"
#include "face/PhoFileReader.h"
#include "face/PhonemeDictionary.h"
#include "player/speech/ItalianFlite.h"
#include "player/speech/Wave.h"
#include "support/TestSupport.h"

namespace {

struct FliteRun {
  int exit = -1;
  std::string labels;
  std::string output;
};

// Runs the synthesiser for one speech: the WAVE goes to out.wav, the labels to out.pho through the
// lab_filename setting, voice lp, and the text as the single argument after -t. Any extra
// arguments are appended after that text. Every call in the same TempDir reuses these three file
// names, so a later run overwrites what an earlier one wrote.
FliteRun itFlite(const testsupport::TempDir& dir, const std::string& text, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{PARLEX_IT_FLITE, "-o",        dir.file("out.wav"), "--sets",
                                "lab_filename=" + dir.file("out.pho"), "--sets", "voice=lp", "-t", text};
  args.insert(args.end(), extra.begin(), extra.end());
  FliteRun r;
  r.exit = testsupport::runProgram(args, dir.file("it_flite.out"));
  // Both files are read whatever the exit status, so a failing assertion can print the program's
  // output.
  r.labels = testsupport::readFile(dir.file("out.pho"));
  r.output = testsupport::readFile(dir.file("it_flite.out"));
  return r;
}

// Checks that load reports the language name it, then returns that language's alias table. The
// table is a reference into dict, so dict must outlive every use of it.
const PhonemeDictionary::AliasTable& italianAliases(PhonemeDictionary& dict) {
  EXPECT_EQ(dict.load((testsupport::sourceDir() / "data/home/lang/it.dic").string()), "it");
  return dict.getAliases("it");
}

}  // namespace

TEST(ItFlite, SpeaksIntoAWaveAndALabelFileOfTheSameLength) {
  testsupport::TempDir dir;
  const FliteRun r = itFlite(dir, "Ciao, come stai?");
  ASSERT_EQ(r.exit, 0) << r.output;
  const CWave wave(dir.file("out.wav"));
  EXPECT_EQ(std::string(wave.riffId.data(), 4), "RIFF");
  EXPECT_EQ(wave.channelCount, 1);
  EXPECT_EQ(wave.bitsPerSample, 16);
  EXPECT_GT(wave.durationMs, 600);

  PhoFileReader reader;
  const auto phonemes = reader.load(dir.file("out.pho"));
  ASSERT_GE(phonemes.size(), 10u);
  // The last label end must match the audio length within 50 ms.
  EXPECT_NEAR(reader.lastEndMs(), wave.durationMs, 50);
  // The per-phoneme durations are summed as integers, and their sum must equal the last end
  // exactly, so consecutive labels leave no gap or overlap.
  std::uint64_t sum = 0;
  for (const auto& p : phonemes) sum += p.durationMs;
  EXPECT_EQ(sum, static_cast<std::uint64_t>(reader.lastEndMs()));

  // "label seconds" lines, "C" locale, strictly increasing, a leading pause.
  std::istringstream lines(r.labels);
  std::string line, label;
  double previous = 0.0;
  int count = 0;
  while (std::getline(lines, line)) {
    // Exactly one space per line: two fields, and a label that holds no space.
    ASSERT_EQ(std::count(line.begin(), line.end(), ' '), 1) << line;
    // A comma would be a decimal comma written under a non-C locale.
    ASSERT_EQ(line.find(','), std::string::npos) << line;
    std::istringstream fields(line);
    // The classic locale reads a dot as the decimal point, whatever locale the test process has.
    fields.imbue(std::locale::classic());
    double end = 0.0;
    fields >> label >> end;
    // count is incremented after the comparison, so only the first line is held to the pause
    // label.
    if (count++ == 0) {
      EXPECT_EQ(label, itflite::kPause);
    }
    // The ends must rise strictly, so a zero-length label fails. previous starts at 0, so the
    // first end must be positive.
    EXPECT_GT(end, previous) << line;
    previous = end;
  }
  // With 16-bit mono audio, samples.size()/2 counts frames if samples holds bytes. For example,
  // 32000 bytes at 16000 Hz is 16000 frames, which is 1000 ms, so the last end must read 1.000 s
  // within a microsecond.
  EXPECT_NEAR(previous * 1000.0, wave.samples.size() / 2 * 1000.0 / wave.sampleRate, 0.001);

  PhonemeDictionary dict;
  const auto& aliases = italianAliases(dict);
  // Each label that is read back must be exactly one key of the it dictionary.
  for (const auto& p : phonemes) EXPECT_EQ(aliases.count(p.phoneme), 1u) << p.phoneme;
  EXPECT_EQ(aliases.at(itflite::kPause), "Rest");
}

TEST(ItFlite, EveryLabelItCanWriteIsInTheItalianDictionary) {
  PhonemeDictionary dict;
  const auto& aliases = italianAliases(dict);
  // allLabels is every label the program can write, and each one must be a dictionary key.
  for (const std::string& l : itflite::allLabels()) EXPECT_EQ(aliases.count(l), 1u) << l;
  // espeak-ng's Italian phonemes, those of words read as English, and oddities.
  for (const char* p : {"a", "E", "O", "@-", "*", "tS", "dZ", "ts2", "w2", "n^", "l^", "R", "I", "U", "_:", "_|",
                        "_!", "3:", "aI", "oU", "D", "T", "h", "x", "%", "", "Q", "?", "y"}) {
    // Whatever labelFor is given must map into allLabels, never to a new label. That holds for
    // Italian phonemes, phonemes of words read as English, pause marks, stray symbols and the
    // empty name.
    const std::string l = itflite::labelFor(p);
    EXPECT_NE(std::find(itflite::allLabels().begin(), itflite::allLabels().end(), l), itflite::allLabels().end())
        << p << " -> " << l;
  }
  EXPECT_EQ(itflite::labelFor("(en)"), "");  // a switch of language is no sound
  // The long-pause mark becomes pau, the same label that starts the silent output further down.
  EXPECT_EQ(itflite::labelFor("_:"), "pau");

  // A text of every Italian sound, and words read in English.
  testsupport::TempDir dir;
  // A real run over this text must give more than 60 labels, and every one of them must be a
  // dictionary key.
  const FliteRun r = itFlite(dir, "Gli gnomi zitti cantano: perch\xC3\xA9? Gi\xC3\xA0, l'acqua, il pizzo, lo sciame, "
                             "il ghiaccio, ragazzo, mezzo, citt\xC3\xA0, uomo, jazz, whisky, 45,6%.");
  ASSERT_EQ(r.exit, 0) << r.output;
  PhoFileReader reader;
  const auto phonemes = reader.load(dir.file("out.pho"));
  ASSERT_GT(phonemes.size(), 60u);
  for (const auto& p : phonemes) EXPECT_EQ(aliases.count(p.phoneme), 1u) << p.phoneme;
}

TEST(ItFlite, TheTextIsOneArgumentWhateverItHolds) {
  testsupport::TempDir dir;
  // Quotes, apostrophes, a command substitution and backticks all go into one argument. The run
  // must still succeed and give more than 30 labels.
  const std::string quoted = "Lui disse \"ciao\" e 'basta' $(rm -rf x) `id` perch\xC3\xA9 \xC3\xA8 cos\xC3\xAC";
  const FliteRun r = itFlite(dir, quoted);
  ASSERT_EQ(r.exit, 0) << r.output;
  PhoFileReader reader;
  EXPECT_GT(reader.load(dir.file("out.pho")).size(), 30u);

  // Texts that look like options, and the empty text, sit after -t and must be taken as text: exit
  // 0 and both files written.
  for (const std::string& text : {std::string("-o"), std::string("--sets"), std::string()}) {
    const FliteRun t = itFlite(dir, text);
    EXPECT_EQ(t.exit, 0) << "[" << text << "] " << t.output;
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.wav")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.pho")));
  }
  const std::string silent = itFlite(dir, "").labels;  // nothing said: a pause only
  // rfind at position 0 checks that the labels start with pau and a space. The one newline means
  // there is a single line.
  EXPECT_EQ(silent.rfind("pau ", 0), 0u);
  EXPECT_EQ(std::count(silent.begin(), silent.end(), '\n'), 1);
}

TEST(ItFlite, WrongCommandLinesAndFailuresExitNonZero) {
  testsupport::TempDir dir;
  // Runs the program with exactly these arguments and returns its status. Every call writes its
  // output to the same out.txt.
  const auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all{PARLEX_IT_FLITE};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::runProgram(all, dir.file("out.txt"));
  };
  const std::string wav = dir.file("a.wav"), pho = "lab_filename=" + dir.file("a.pho");
  // Status 2 marks a wrong command line, and an empty one counts as wrong.
  EXPECT_EQ(run({}), 2);
  EXPECT_EQ(run({"-o", wav, "--sets", pho, "--sets", "voice=lp"}), 2);                 // no -t
  EXPECT_EQ(run({"-o", wav, "--sets", pho, "--sets", "voice=lp", "-t"}), 2);           // -t without text
  EXPECT_EQ(run({"-o", wav, "--sets", pho, "--sets", "voice=lp", "-x", "y", "-t", "a"}), 2);
  // Only the voice lp is accepted, and an unknown setting name is refused as well.
  EXPECT_EQ(run({"-o", wav, "--sets", pho, "--sets", "voice=kal", "-t", "a"}), 2);
  EXPECT_EQ(run({"-o", wav, "--sets", pho, "--sets", "colour=red", "-t", "a"}), 2);
  EXPECT_EQ(run({"-o", wav, "--sets", "voice=lp", "-t", "a"}), 2);                    // no label file
  // None of these command-line errors leaves a WAVE file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.wav")));

  // A label file that cannot be written: nothing is left behind.
  EXPECT_EQ(run({"-o", wav, "--sets", "lab_filename=" + dir.file("no/such.pho"), "--sets", "voice=lp", "-t", "ciao"}),
            1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.wav")));
  // An unwritable WAVE path also gives status 1, and the label file named in the same call is not
  // left either.
  EXPECT_EQ(run({"-o", dir.file("no/such.wav"), "--sets", pho, "--sets", "voice=lp", "-t", "ciao"}), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.pho")));
}

// Several speeches in one run, each ending with its -t: each into its own
// files. The first that fails ends the run with its status, and leaves
// neither its files nor those after it; the files before it stay.
TEST(ItFlite, SeveralSpeechesInOneRunEachGetTheirOwnFiles) {
  testsupport::TempDir dir;
  // Builds one speech's arguments. Each speech ends with -t and its text, which is where the
  // program splits the line into speeches.
  const auto speech = [&](const std::string& base, const std::string& text) {
    return std::vector<std::string>{"-o", dir.file(base + ".wav"), "--sets", "lab_filename=" + dir.file(base + ".pho"),
                                    "--sets", "voice=lp", "-t", text};
  };
  // Concatenates the speeches into a single command line.
  const auto run = [&](const std::vector<std::vector<std::string>>& speeches) {
    std::vector<std::string> all{PARLEX_IT_FLITE};
    for (const auto& s : speeches) all.insert(all.end(), s.begin(), s.end());
    return testsupport::runProgram(all, dir.file("out.txt"));
  };
  ASSERT_EQ(run({speech("a", "Ciao."), speech("b", "Come stai oggi, amico mio?")}), 0)
      << testsupport::readFile(dir.file("out.txt"));
  PhoFileReader reader;
  for (const char* base : {"a", "b"}) {
    SCOPED_TRACE(base);
    reader.load(dir.file(std::string(base) + ".pho"));
    // Each speech's labels must match the length of its own WAVE.
    EXPECT_NEAR(reader.lastEndMs(), CWave(dir.file(std::string(base) + ".wav")).durationMs, 50);
  }
  // The longer text must last more than half a second longer, so the two speeches did not share
  // audio.
  EXPECT_GT(CWave(dir.file("b.wav")).durationMs, CWave(dir.file("a.wav")).durationMs + 500);

  std::vector<std::string> broken = speech("c", "Bene.");
  // Index 3 is the lab_filename setting (0 is -o, 1 the WAVE path, 2 --sets). Pointing it into a
  // missing folder makes the middle speech fail.
  broken[3] = "lab_filename=" + dir.file("no/such.pho");
  // The run exits with 1, the status of the failing speech.
  EXPECT_EQ(run({speech("x", "Uno."), broken, speech("y", "Tre.")}), 1);
  EXPECT_TRUE(std::filesystem::exists(dir.file("x.wav")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("x.pho")));
  for (const char* file : {"c.wav", "y.wav", "y.pho"}) EXPECT_FALSE(std::filesystem::exists(dir.file(file))) << file;

  // Two speeches into one file, or options after the last of several: a wrong command line.
  EXPECT_EQ(run({speech("d", "Uno."), speech("d", "Due.")}), 2);
  std::vector<std::string> trailing = speech("f", "Uno.");
  // A second -t with its text follows f's speech, and an -o follows that with no -t after it.
  // Options left dangling make the whole line wrong.
  trailing.insert(trailing.end(), {"-t", "Due.", "-o", dir.file("g.wav")});
  EXPECT_EQ(run({trailing}), 2);
}

// A text that would speak past 20 minutes (about 24 here) stops there and
// leaves neither file; what it wrote on the way never passes the limit. Its
// exit status says why.
TEST(ItFlite, SpeechPastTwentyMinutesFailsAndLeavesNoFiles) {
  testsupport::TempDir dir;
  std::string text;
  while (text.size() < 22000) text += "Buongiorno, sono Ivola, la tua allenatrice. Come stai oggi? ";
  const FliteRun r = itFlite(dir, text);
  // Status 3 is kept apart from 1, used for failures, and 2, used for command lines.
  EXPECT_EQ(r.exit, 3);
  EXPECT_NE(r.output.find("it_flite: the speech would last more than 20 minutes"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.pho")));
}

TEST(ItFlite, PrepareHomeInstallsItWhereTheEngineLooksAndTheLanguageFiles) {
  testsupport::TempDir dir;
  const std::string home = dir.file("home");
  ASSERT_EQ(testsupport::runProgram({"bash", (testsupport::sourceDir() / "scripts/prepare-home").string(), home,
                                     PARLEX_BINARY_DIR},
                                    dir.file("prepare.out")),
            0)
      << testsupport::readFile(dir.file("prepare.out"));
  // Later steps run from inside the home, so relative paths resolve there.
  testsupport::ScopedCwd cwd(home);
  PhonemeDictionary dict;
  EXPECT_EQ(dict.load("./lang/en.dic"), "en");
  EXPECT_EQ(dict.load("./lang/it.dic"), "it");
  // The English dictionary has exactly 22 aliases, keys 0 to 21, with 0 mapped to Rest.
  EXPECT_EQ(dict.getAliases("en").size(), 22u);
  EXPECT_EQ(dict.getAliases("en").at("0"), "Rest");
  for (int v = 0; v <= 21; ++v) EXPECT_EQ(dict.getAliases("en").count(std::to_string(v)), 1u) << v;
  // Every alias is one of the sample face's viseme keyframes, or "Rest".
  const std::set<std::string> faceAliases{"b", "f",   "th", "d", "k", "ch", "n",
                                          "r", "aah", "eh", "i", "oh", "q", "Rest"};
  for (const char* name : {"en", "it"})
    for (const auto& entry : dict.getAliases(name)) EXPECT_EQ(faceAliases.count(entry.second), 1u) << entry.second;
  // The installed settings file must match byte for byte, including its trailing newline.
  EXPECT_EQ(testsupport::readFile("./lang/sapi_en.ini"), "Language=409;Gender=Female\nAge=Adult\n");

  // The engine gets the installed bin folder with a trailing slash. Synthesizing under the name
  // ciao must set durationMs and write ciao.wav in the current directory, which is the home.
  ItalianFlite engine("./bin/");
  engine.synthesize("Ciao", "ciao");
  EXPECT_GT(engine.durationMs, 200u);
  EXPECT_TRUE(std::filesystem::exists("ciao.wav"));
}
