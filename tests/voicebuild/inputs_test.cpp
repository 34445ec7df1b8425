// Source formats the builder reads, and the messages that end a build on
// malformed input: each names the file and the line or byte offset.
#include <gtest/gtest.h>

#include <functional>

#include "build_error.h"
#include "voice_fixture.h"

namespace quenda::voicebuild::test {
namespace {

using quenda::test::TempDir;

class PitchMarkFormats : public ::testing::TestWithParam<MarkFormat> {};

// Builds the same recordings twice, with the marks as plain times and in the format under test, in
// separate folders. The databases must agree byte for byte, so a mark read differently shows as
// soon as it changes a stored value.
TEST_P(PitchMarkFormats, GiveTheSameVoiceAsPlainTimes) {
    TempDir plain_dir, dir;
    const BuildResult plain = build_voice(recording_options(write_recording_set(plain_dir, MarkFormat::PlainTimes)));
    const BuildResult other = build_voice(recording_options(write_recording_set(dir, GetParam())));
    EXPECT_EQ(writer::serialize_database(plain.desc), writer::serialize_database(other.desc));
}

// PlainTimes is left out, being the reference the others are compared with.
INSTANTIATE_TEST_SUITE_P(All, PitchMarkFormats,
                         ::testing::Values(MarkFormat::EstAscii, MarkFormat::EstAsciiBreaks, MarkFormat::EstBinary,
                                           MarkFormat::EstBinaryBreaks, MarkFormat::EstBinaryBigEndian));

std::string message_of(const BuildOptions& options) {
    try {
        // Only BuildError is caught; another exception escapes and fails the test. A build that
        // goes through gives "(no error)", which matches no expected message and so fails too.
        build_voice(options);
    } catch (const BuildError& e) {
        return e.what();
    }
    return "(no error)";
}

struct BadRecording {
    const char* what;
    // Runs on a complete, valid set, and receives the files so that it can rewrite a recording
    // from its own samples or marks.
    std::function<void(const TempDir&, RecordingSetFiles&)> damage;
    const char* message;  // expected inside the error, after the folder
};

TEST(BadRecordings, EndTheBuildWithAMessageNamingTheFileAndPlace) {
    const std::string header = "EST_File index\nDataType ascii\nNumEntries 8\nEST_Header_End\n";
    const std::string good = "_-_ rec1 0.02 0.07 0.12\n";
    // The lambdas hold header and good by reference, so both must outlive the loop that calls
    // them. An index written by a case replaces the fixture's index whole.
    const std::vector<BadRecording> cases = {
        {"index line of four fields",
         [&](const TempDir& d, RecordingSetFiles&) { d.write("voice.index", good + "_-a rec1 0.05 0.15\n"); },
         "voice.index:2: expected 'name file start mid end'"},
        {"bad number", [&](const TempDir& d, RecordingSetFiles&) { d.write("voice.index", "_-a rec1 0.05 x 0.3\n"); },
         "voice.index:1: bad mid time 'x'"},
        {"mid after the end",
         [&](const TempDir& d, RecordingSetFiles&) { d.write("voice.index", header + good + "_-a rec1 0.05 0.9 0.3\n"); },
         "voice.index:6: _-a: mid 0.9 outside its diphone (0.05 to 0.3)"},
        {"mid before the start",
         [&](const TempDir& d, RecordingSetFiles&) { d.write("voice.index", "_-a rec1 0.05 0.01 0.3\n"); },
         "voice.index:1: _-a: mid 0.01 outside its diphone"},
        {"end before start",
         [&](const TempDir& d, RecordingSetFiles&) { d.write("voice.index", "_-a rec1 0.3 0.3 0.1\n"); },
         "voice.index:1: _-a: end 0.1 is not after start 0.3"},
        {"end past the recording",
         [&](const TempDir& d, RecordingSetFiles&) { d.write("voice.index", "_-a rec1 0.3 0.4 9\n"); },
         "voice.index:1: _-a: end 9 s is past the end of rec1"},
        {"name without a dash",
         [&](const TempDir& d, RecordingSetFiles&) { d.write("voice.index", "_a rec1 0.3 0.4 0.5\n"); },
         "voice.index:1: diphone name '_a' is not left-right"},
        {"no diphone at all", [&](const TempDir& d, RecordingSetFiles&) { d.write("voice.index", "; nothing\n"); },
         "voice.index: no diphone lines"},
        {"missing WAV", [&](const TempDir& d, RecordingSetFiles&) { std::remove(d.file("rec1.wav").c_str()); },
         "rec1.wav: cannot open"},
        {"WAV that is not RIFF", [&](const TempDir& d, RecordingSetFiles&) { d.write("rec1.wav", "hello there, not a wav"); },
         "rec1.wav: offset 0: not a RIFF WAVE file"},
        {"WAV above 32767 Hz",
         [&](const TempDir& d, RecordingSetFiles& f) { write_wav(d.file("rec1.wav"), f.rec1.samples, 44100); },
         "rec1.wav: offset 24: sample rate 44100 Hz is above 32767 Hz"},
        {"stereo WAV",
         [&](const TempDir& d, RecordingSetFiles& f) { write_wav(d.file("rec1.wav"), f.rec1.samples, RATE, 2); },
         "rec1.wav: offset 22: 2 channels, only mono is read"},
        {"8-bit WAV",
         [&](const TempDir& d, RecordingSetFiles& f) { write_wav(d.file("rec1.wav"), f.rec1.samples, RATE, 1, 8); },
         "rec1.wav: offset 34: 8-bit samples"},
        {"WAV cut short",
         [&](const TempDir& d, RecordingSetFiles& f) { d.write("rec1.wav", wav_bytes(f.rec1.samples).substr(0, 1000)); },
         "rec1.wav: offset 36: chunk runs past the end of the file"},
        {"WAV of another rate than the first",
         [&](const TempDir& d, RecordingSetFiles& f) { write_wav(d.file("rec2.wav"), f.rec2.samples, 8000); },
         "rec2.wav: sample rate 8000 Hz differs from the 16000 Hz of rec1"},
        {"marks that go back",
         [&](const TempDir& d, RecordingSetFiles&) { d.write("rec1.pm", "0.15\n0.158\n0.157\n"); },
         "rec1.pm:3: pitch marks do not increase (0.157000 s after 0.158000 s)"},
        {"repeated mark", [&](const TempDir& d, RecordingSetFiles&) { d.write("rec1.pm", "0.15\n0.15\n"); },
         "rec1.pm:2: pitch marks do not increase"},
        {"mark that is no number",
         [&](const TempDir& d, RecordingSetFiles&) { d.write("rec1.pm", "# marks\n0.15\nsoon\n"); },
         "rec1.pm:3: bad pitch-mark time 'soon'"},
        {"EST marks that go back",
         [&](const TempDir& d, RecordingSetFiles&) {
             // A binary track has no lines to name, so the message counts marks from 1 instead:
             // 0.19, which follows 0.2, is mark 3.
             d.write("rec1.pm", pitch_mark_text({0.15, 0.2, 0.19}, MarkFormat::EstBinaryBreaks));
         },
         "rec1.pm: mark 3: pitch marks do not increase"},
        {"EST track without its header end",
         [&](const TempDir& d, RecordingSetFiles&) { d.write("rec1.pm", "EST_File Track\nNumFrames 2\n"); },
         "rec1.pm: offset 0: header has no EST_Header_End line"},
        {"EST binary track cut short",
         [&](const TempDir& d, RecordingSetFiles& f) {
             // Drops the last six bytes while the header still announces 38 frames, so the
             // declared size has to be compared with what the file holds.
             const std::string t = pitch_mark_text(f.rec1.marks, MarkFormat::EstBinary);
             d.write("rec1.pm", t.substr(0, t.size() - 6));
         },
         "rec1.pm: offset 101: track data of 38 frames runs past the end of the file"},
        {"EST ascii frame line of the wrong width",
         [&](const TempDir& d, RecordingSetFiles&) {
             d.write("rec1.pm", "EST_File Track\nDataType ascii\nNumFrames 2\nNumChannels 0\nEST_Header_End\n0.1\n0.2 1 5\n");
         },
         "rec1.pm:7: expected 1 or 2 numbers on a frame line, found 3"},
        {"EST ascii track with fewer frames than declared",
         [&](const TempDir& d, RecordingSetFiles&) {
             d.write("rec1.pm", "EST_File Track\nDataType ascii\nNumFrames 3\nNumChannels 0\nEST_Header_End\n0.1\n");
         },
         "rec1.pm:7: track ends after 1 of 3 frames"},
        {"EST file that is not a track",
         [&](const TempDir& d, RecordingSetFiles&) { d.write("rec1.pm", "EST_File index\nEST_Header_End\n"); },
         "rec1.pm: offset 0: EST file is not a Track"},
    };
    for (const BadRecording& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case keeps the damage of one from the next, and dir.path() in the
        // expected text proves that the message carries the full path.
        TempDir dir;
        RecordingSetFiles files = write_recording_set(dir);
        c.damage(dir, files);
        const std::string message = message_of(recording_options(files));
        EXPECT_NE(message.find(dir.path() + "/" + c.message), std::string::npos) << message;
    }
}

struct BadOptionFile {
    const char* what;
    // The name picks the option to set and is also the file's name in the folder, so it begins the
    // expected message.
    const char* file;     // written to the alias, voicing or notice option
    // A std::string and not a pointer, because the notice with a NUL is built with an explicit
    // length of 10. Made from the bare literal it would end after five characters, before the NUL.
    std::string content;
    const char* message;
};

TEST(BadOptionFiles, EndTheBuildWithAMessageNamingTheLine) {
    const std::vector<BadOptionFile> cases = {
        {"alias line of one pair", "aliases", "a-a\n", "aliases:1: expected 'new-pair source-pair'"},
        {"alias of no pair", "aliases", "# x\naa a-s\n", "aliases:2: 'aa' is not a pair left-right"},
        {"rule open on both sides", "aliases", "*-* a-s\n", "aliases:1: a rule may leave only one side of the new pair open"},
        {"open source of a closed pair", "aliases", "a-a *-s\n", "aliases:1: '*' in the source pair needs a '*' in the new pair"},
        {"unknown voicing class", "voicing", "voiced: a\nbreathy: s\n", "voicing:2: expected 'voiced:', 'unvoiced:' or 'auto:'"},
        {"notice with a NUL", "notice", std::string("name\n\0rest", 10), "notice: offset 5: NUL byte in the notice"},
        {"notice of nine sections", "notice", "1\n---\n2\n---\n3\n---\n4\n---\n5\n---\n6\n---\n7\n---\n8\n---\n9\n",
         "notice: 9 sections; a database holds at most 8 besides the build line"},
    };
    for (const BadOptionFile& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        BuildOptions options = recording_options(write_recording_set(dir));
        const std::string path = dir.write(c.file, c.content);
        std::string message;
        // Reading the voicing file can throw before build_voice is reached, so the try covers
        // both; message_of would only see the build.
        try {
            if (std::string(c.file) == "aliases") options.alias_file = path;
            if (std::string(c.file) == "notice") options.notice_file = path;
            if (std::string(c.file) == "voicing") options.voicing = read_voicing_file(path);
            build_voice(options);
            message = "(no error)";
        } catch (const BuildError& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(dir.path() + "/" + c.message), std::string::npos) << message;
    }
}

TEST(BadGroupFiles, EndTheBuildWithAMessageNamingTheFileAndPlace) {
    const std::string good = group_file_bytes();
    const std::size_t index_at = good.find("pau-pau ");
    const std::size_t data_at = good.find("EST_File Track");
    // The first residual belongs to pau-pau, the first entry, which is why the messages for damage
    // done here name that diphone.
    const std::size_t snd_at = good.find(".snd");
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        // Changes the first occurrence only. The text must be present: otherwise find gives npos
        // and replace throws std::out_of_range.
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Changes one byte and keeps the length, so the places of everything else in the file still
    // hold and only the touched field is wrong.
    auto with_byte = [&](std::size_t at, char v) {
        std::string s = good;
        s[at] = v;
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"not an index", "hello\n", "offset 0: header has no EST_Header_End line"},
        {"another kind of EST file", replaced("EST_File index", "EST_File Track"), "offset 0: not a grouped diphone file"},
        {"ungrouped", replaced("DataFormat grouped", "DataFormat plain"), "DataFormat 'plain' is not grouped"},
        {"bad entry count", replaced("NumEntries 4", "NumEntries many"), "bad NumEntries 'many'"},
        {"no entry count", replaced("NumEntries 4\n", ""), "offset 0: header lacks NumEntries"},
        {"index line of three fields", replaced("pau-a ", "pau-a"), "test.group:11: expected 'name track_start wave_start middle_frame'"},
        {"index cut short", good.substr(0, index_at + 20), "test.group:11: file ends inside the index (1 of 4 entries)"},
        {"name without a dash", replaced("pau-pau ", "paupau "), "test.group:10: diphone name 'paupau' is not left-right"},
        {"middle frame outside", replaced("pau-pau 0", "pau-pau 0").replace(good.find(" 10\n", index_at), 4, " 99\n"),
         "test.group:10: pau-pau: middle frame 99 outside the diphone's 20 frames"},
        {"track offset past the end", replaced("pau-pau 0 ", "pau-pau 99999999 "), "test.group:10: pau-pau: track offset beyond the end of the file"},
        {"track that is no track", with_byte(data_at, 'X'), "not an EST track (no EST_File line)"},
        {"track of unknown byte order", replaced("ByteOrder 01", "ByteOrder 22"), "unknown ByteOrder '22'"},
        {"residual that is no .snd", with_byte(snd_at + 1, 'x'), "pau-pau: residual is not a .snd file"},
        {"residual above 32767 Hz", with_byte(snd_at + 17, 0x01), "pau-pau: sample rate 81536 Hz is above 32767 Hz"},
        {"residual of another encoding", with_byte(snd_at + 15, 6), "pau-pau: .snd encoding 6"},
        {"residual cut short", good.substr(0, good.size() - 10), "a-a: residual runs past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        BuildOptions options;
        options.group_file = dir.write("test.group", c.bytes);
        // Names the silence the file has, so that the damage and not a missing silence diphone
        // ends the build.
        options.silence = "pau";
        const std::string message = message_of(options);
        // Path and detail are looked for separately because what stands between them differs: a
        // line, an offset or a diphone's name.
        EXPECT_NE(message.find(dir.path() + "/test.group"), std::string::npos) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(BadGroupFiles, MarksThatDoNotIncreaseAreRefused) {
    // The second frame's time (float 1/100 s) set equal to the first's.
    std::string bytes = group_file_bytes();
    // 15 is the length of the header's last line with its newline, so body is the first byte of
    // the frame data.
    const std::size_t body = bytes.find("EST_Header_End\n", bytes.find("EST_File Track")) + 15;
    // Frames are 20 bytes apart and begin with their time. Copying the first four bytes to offset
    // 20 makes the two times equal, the smallest way of not increasing. The message counts frames
    // from 0, so the second one is frame 1.
    bytes.replace(body + 20, 4, bytes.substr(body, 4));
    TempDir dir;
    BuildOptions options;
    options.group_file = dir.write("test.group", bytes);
    EXPECT_NE(message_of(options).find("pau-pau: pitch marks do not increase at frame 1"), std::string::npos)
        << message_of(options);
}

TEST(BadGroupFiles, AFileCutAnywhereEndsWithAMessageNotACrash) {
    const std::string good = group_file_bytes();
    TempDir dir;
    // Starts with an empty file and steps by 97, an odd number, so the cuts fall on odd and even
    // offsets alike, in the text index and in the binary data. The full length is never reached,
    // so each build must fail.
    for (std::size_t cut = 0; cut < good.size(); cut += 97) {
        SCOPED_TRACE(cut);
        BuildOptions options;
        options.group_file = dir.write("cut.group", good.substr(0, cut));
        options.silence = "pau";
        // A build that wrongly went through would give "(no error)", which lacks the path.
        EXPECT_NE(message_of(options).find(dir.path() + "/cut.group"), std::string::npos) << message_of(options);
    }
}

TEST(BadSources, AVoiceWithoutItsSilenceDiphoneIsRefused) {
    TempDir dir;
    BuildOptions options;
    options.group_file = dir.write("test.group", group_file_bytes());
    // The file calls its silence pau, so sil-sil cannot be found although the file itself is
    // complete.
    options.silence = "sil";
    EXPECT_NE(message_of(options).find("no silence diphone sil-sil in test.group"), std::string::npos);
}

TEST(BadSources, ADiphoneGivenTwiceKeepsTheFirstWithAWarning) {
    TempDir dir;
    const RecordingSetFiles files = write_recording_set(dir, MarkFormat::PlainTimes, "_-a rec2 0.05 0.15 0.30\n");
    const BuildResult result = build_voice(recording_options(files));
    ASSERT_EQ(result.summary.warnings.count("duplicate diphone"), 1u);
    EXPECT_NE(result.summary.warnings.at("duplicate diphone")[0].find("voice.index:14: _-a appears again"),
              std::string::npos)
        << result.summary.warnings.at("duplicate diphone")[0];
    EXPECT_EQ(result.desc.diphones.size(), 8u);
}

}  // namespace
}  // namespace quenda::voicebuild::test
