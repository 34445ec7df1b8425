// quenda-server: English text to speech over HTTP. The OpenAI-style
// POST /v1/audio/speech streams the audio as it is made; GET /v1/voices,
// the MaryTTS-style /voices, /locales and /process, and GET /health beside.
#include <httplib.h>
#include <openssl/evp.h>
#include <quenda/quenda.h>
#include <quenda/quenda_audio.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "synthesis.h"
#include "voice_path.h"

namespace {

using json = nlohmann::json;
using quenda::server::Gate;
using quenda::server::Request;
using quenda::server::Result;
using quenda::server::Voices;

// Exit statuses: 1 when a voice does not load, the port cannot be bound or serving ends in
// failure; 2 for a bad command line, which includes a voice that is not found.
constexpr int STATUS_FAILED = 1;
constexpr int STATUS_ARGUMENTS = 2;

const char* const USAGE =
    "usage: quenda-server [options]\n"
    "Speaks English text over HTTP: POST /v1/audio/speech (OpenAI-style, streamed),\n"
    "GET /v1/voices, the MaryTTS-style GET /voices, /locales and GET|POST /process,\n"
    "and GET /health.\n"
    "\n"
    "  --listen ADDR     address to listen on (default 127.0.0.1)\n"
    "  --port N          port (default 5002; 0 lets the system choose: the address\n"
    "                    is printed on standard output as the server starts)\n"
    "  --voice [NAME=]DB a voice: a database file, or the name of one in the voices\n"
    "                    folders; NAME is how requests call it (default: the file's\n"
    "                    name). Repeat for more voices; the first is the default\n"
    "                    (default: $QUENDA_VOICE, else kal16)\n"
    "  --jobs N          syntheses running at once (default: one per processor)\n"
    "  --queue N         requests waiting for a synthesis, beyond which a request\n"
    "                    gets 503 at once (default: 4 per job)\n"
    "  --time-limit S    seconds a request may take, waiting included (default 60)\n"
    "  --max-request B   largest request body in bytes (default 65536)\n"
    "  --max-input N     longest text in bytes (default 16384)\n"
    "  --token-file F    requests must carry \"Authorization: Bearer TOKEN\", TOKEN\n"
    "                    being F's first line (GET /health excepted)\n"
    "  -h, --help        this text\n"
    "\n"
    "SIGTERM or SIGINT stops taking connections; the requests in flight finish.\n";

struct Options {
    std::string listen = "127.0.0.1";
    int port = 5002;
    std::vector<std::string> voices;
    // Zero means not given: --jobs takes 1 or more, so no choice of the user's is mistaken for it.
    unsigned jobs = 0;
    unsigned queue = 0;
    // A queue of 0 is a valid choice, so zero cannot stand for "not given" as it does for jobs.
    bool queue_given = false;
    double time_limit = 60;
    size_t max_request = 65536;
    size_t max_input = 16384;
    std::string token;
};

// Does not return, so callers go on after it as if the value were good.
[[noreturn]] void arguments_error(const std::string& message)
{
    std::fprintf(stderr, "quenda-server: %s\ntry quenda-server --help\n", message.c_str());
    std::exit(STATUS_ARGUMENTS);
}

// Reads the whole of text as one number within low and high, both included, or ends the program.
// Callers that cast the result to an integer drop any fraction.
double number(const std::string& option, const std::string& text, double low, double high)
{
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // *end catches trailing characters, as in "10s"; errno catches a number out of double's range;
    // isfinite catches "nan", which would pass both comparisons, and "inf".
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < low || v > high) {
        char b[160];
        std::snprintf(b, sizeof b, "%s takes a number from %g to %g, not '%s'", option.c_str(), low, high,
                      text.c_str());
        arguments_error(b);
    }
    return v;
}

// Takes options from left to right, so a later one replaces an earlier one, except --voice, which
// adds to a list. The defaults that depend on other options are filled in after the loop.
Options parse_options(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        }
        std::string name = arg, value;
        bool has_value = false;
        size_t eq = arg.find('=');
        // Only the first '=' splits: "--voice=en=/v/kal16" gives the name "--voice" and the value
        // "en=/v/kal16", which voice_option splits again later.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        static const char* const valued[] = {"--listen", "--port", "--voice", "--jobs", "--queue",
                                             "--time-limit", "--max-request", "--max-input", "--token-file"};
        // Checked before a value is looked for, so that an unknown option at the end of the line
        // is called unknown rather than short of a value. Arguments that are not options end here
        // too.
        if (std::find_if(std::begin(valued), std::end(valued), [&](const char* v) { return name == v; }) ==
            std::end(valued))
            arguments_error("unknown option " + arg);
        if (!has_value) {
            if (i + 1 >= argc)
                arguments_error(name + " needs a value");
            // The next argument is the value whatever it looks like: "--voice --jobs" asks for a
            // voice called "--jobs".
            value = argv[++i];
        }
        if (name == "--listen") {
            o.listen = value;
        } else if (name == "--port") {
            o.port = static_cast<int>(number(name, value, 0, 65535));
        } else if (name == "--voice") {
            o.voices.push_back(value);
        } else if (name == "--jobs") {
            o.jobs = static_cast<unsigned>(number(name, value, 1, 1024));
        } else if (name == "--queue") {
            o.queue = static_cast<unsigned>(number(name, value, 0, 65536));
            o.queue_given = true;
        } else if (name == "--time-limit") {
            o.time_limit = number(name, value, 0.001, 86400);
        } else if (name == "--max-request") {
            o.max_request = static_cast<size_t>(number(name, value, 64, 1 << 30));
        } else if (name == "--max-input") {
            o.max_input = static_cast<size_t>(number(name, value, 1, 1 << 30));
        } else if (name == "--token-file") {
            std::ifstream f(value);
            if (!f || !std::getline(f, o.token) || o.token.empty())
                arguments_error("cannot read a token from " + value);
            while (!o.token.empty() && (o.token.back() == '\r' || o.token.back() == ' '))
                o.token.pop_back();
        }
    }
    // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1. This has to
    // come before the queue's default, which is worked out from jobs: 8 jobs give a queue of 32.
    if (o.jobs == 0)
        o.jobs = std::max(1u, std::thread::hardware_concurrency());
    if (!o.queue_given)
        o.queue = 4 * o.jobs;
    return o;
}

// ---- Errors ---------------------------------------------------------------

// The OpenAI shape: {"error": {"message", "type", "param", "code"}}.
void send_error(httplib::Response& res, int status, const std::string& message, const std::string& param = "")
{
    // The type follows from the status: 401 is an authentication error, 500 and above are the
    // server's, and the rest are the client's. An empty param becomes JSON null, not an empty
    // string.
    json e = {{"message", message},
              {"type", status == 401 ? "authentication_error" : status >= 500 ? "server_error" : "invalid_request_error"},
              {"param", param.empty() ? json(nullptr) : json(param)},
              {"code", status}};
    res.status = status;
    res.set_content(json{{"error", e}}.dump() + "\n", "application/json");
}

// Thrown while a request is being read and checked, and caught in the route handlers, which turn
// it into send_error. It is thrown before the gate is entered, so no place in the gate has to be
// given back. param names the field at fault.
struct BadRequest {
    int status;
    std::string message;
    std::string param;
};

// Base64 by OpenSSL's encoder: audio inside JSON.
std::string base64(const std::string& bytes)
{
    // Every 3 bytes, or part of 3, become 4 characters: 4 bytes need 4 * (6 / 3) = 8. The extra
    // one is for the NUL that EVP_EncodeBlock writes after them; its result does not count the
    // NUL, so the resize below drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// ---- The service ------------------------------------------------------------

// SSML that cannot be read is refused before the response starts.
void refuse_bad_ssml(const Request& r, const std::string& field = "input")
{
    if (!r.ssml)
        return;
    // An empty answer means the document can be spoken; otherwise the answer is the reason, which
    // goes into the error message.
    std::string problem = quenda::server::check_ssml(r);
    if (!problem.empty())
        throw BadRequest{400, field + " is not SSML that can be spoken: " + problem, field};
}

// Answers the HTTP routes. A speech request is authorized, read into a Request, given a deadline
// and checked for bad SSML; then it enters the gate and is synthesized, either streamed or made
// whole. The handlers run on the server's threads and share one object, so what they change
// together is the gate and the atomic counter. A request that was admitted must leave the gate
// once, on success and on failure.
class Service {
public:
    Service(const Options& o, Voices& voices)
        : options_(o), voices_(voices), gate_(o.jobs, o.queue)
    {
    }

    void install(httplib::Server& server);

private:
    Request speech_request(const httplib::Request& req, bool* to_json);
    Request process_request(const httplib::Params& params);
    bool authorized(const httplib::Request& req, httplib::Response& res) const;
    // Runs the request when the gate lets it in; the response streams.
    void stream(Request request, httplib::Response& res, const std::string& content_type);
    // Runs it to the end first: for whole files and JSON.
    void whole(Request request, httplib::Response& res, const std::string& content_type, bool to_json);
    bool admit(const Request& request, httplib::Response& res);

    // Held by reference, like voices_: both must outlive the service.
    const Options& options_;
    Voices& voices_;
    Gate gate_;
    // Syntheses that ran, failed ones included; requests turned away before synthesis are not
    // counted.
    std::atomic<uint64_t> served_{0};
};

// A voice of a request: a loaded voice's name; OpenAI's stock names (which
// clients send by default) are the default voice.
const quenda::server::Voice* voice_named(const Voices& voices, const std::string& name)
{
    // Loaded names come first, so a voice loaded under the name "echo" is used for "echo" instead
    // of the default. Null means that the name is neither loaded nor a stock one.
    if (const auto* v = voices.find(name))
        return v;
    static const char* const stock[] = {"alloy", "ash", "ballad", "coral", "echo", "fable",
                                        "onyx", "nova", "sage", "shimmer", "verse"};
    for (const char* s : stock) {
        if (name == s)
            return &voices.first();
    }
    return nullptr;
}

std::string voice_names(const Voices& voices)
{
    std::string names;
    for (const auto& v : voices.all())
        names += (names.empty() ? "" : ", ") + v->name;
    return names;
}

// Builds a Request from the JSON body and throws BadRequest at the first field that is wrong. Each
// field's type is tested before its value is taken, because the JSON library throws its own
// exception when, say, a string is read as a number, and the route catches only BadRequest.
// *to_json is set only when the whole body is accepted.
Request Service::speech_request(const httplib::Request& req, bool* to_json)
{
    json body;
    try {
        body = json::parse(req.body);
    } catch (const json::parse_error& e) {
        throw BadRequest{400, std::string("the body is not JSON: ") + e.what(), "body"};
    }
    if (!body.is_object())
        throw BadRequest{400, "the body must be a JSON object", "body"};
    static const char* const known[] = {"model", "input", "voice", "response_format", "speed", "ssml",
                                        "pitch", "sample_rate", "timings", "instructions", "stream_format"};
    for (auto it = body.begin(); it != body.end(); ++it) {
        // A misspelt field is reported instead of being passed over in silence. Being in the list
        // does not mean having an effect: model is only checked for its type, and instructions is
        // not read at all.
        if (std::find(std::begin(known), std::end(known), it.key()) == std::end(known))
            throw BadRequest{400, "unknown field '" + it.key() + "'", it.key()};
    }
    Request r;
    if (body.contains("model") && !body["model"].is_string())
        throw BadRequest{400, "model must be a string", "model"};
    if (!body.contains("input") || !body["input"].is_string())
        throw BadRequest{400, "input must be a string: the text to speak", "input"};
    r.text = body["input"].get<std::string>();
    // Text made of nothing but blanks counts as empty, so it does not take up a synthesis.
    if (r.text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw BadRequest{400, "input is empty", "input"};
    // The limit is in bytes of UTF-8, not in characters: an accented letter such as "é" counts as
    // 2.
    if (r.text.size() > options_.max_input)
        throw BadRequest{400, "input is longer than " + std::to_string(options_.max_input) + " bytes", "input"};
    // Used when the body names no voice; a name that is given but not known is an error, not a
    // return to this default.
    r.voice = &voices_.first();
    if (body.contains("voice")) {
        if (!body["voice"].is_string())
            throw BadRequest{400, "voice must be a string", "voice"};
        r.voice = voice_named(voices_, body["voice"].get<std::string>());
        if (r.voice == nullptr)
            throw BadRequest{400, "no voice named '" + body["voice"].get<std::string>() + "'; the voices are " +
                                      voice_names(voices_),
                             "voice"};
    }
    std::string format = "mp3";  // OpenAI's default
    if (body.contains("response_format")) {
        if (!body["response_format"].is_string())
            throw BadRequest{400, "response_format must be a string", "response_format"};
        format = body["response_format"].get<std::string>();
    }
    static const char* const formats[] = {"mp3", "opus", "aac", "flac", "wav", "pcm", "au", "aiff"};
    // Two checks in a row tell a name that is not offered from one that is offered but was left
    // out of this build, so that each gets its own message.
    if (std::find(std::begin(formats), std::end(formats), format) == std::end(formats))
        throw BadRequest{400, "response_format must be mp3, opus, aac, flac, wav or pcm, not '" + format + "'",
                         "response_format"};
    r.format = quenda_output_format_named(format.c_str());
    if (!quenda_output_format_available(r.format))
        throw BadRequest{400, "response_format " + format + " is not available in this build (AAC needs FFmpeg's "
                              "libraries); use mp3, opus, flac, wav or pcm",
                         "response_format"};
    if (body.contains("speed")) {
        if (!body["speed"].is_number() || body["speed"].get<double>() < 0.25 || body["speed"].get<double>() > 4)
            throw BadRequest{400, "speed must be a number from 0.25 to 4", "speed"};
        r.speed = body["speed"].get<double>();
    }
    if (body.contains("pitch")) {
        if (!body["pitch"].is_number() || body["pitch"].get<double>() < 50 || body["pitch"].get<double>() > 400)
            throw BadRequest{400, "pitch must be a number of Hz from 50 to 400", "pitch"};
        r.pitch_hz = body["pitch"].get<double>();
    }
    // OpenAI's pcm is 24 kHz: clients that ask for it play it at that rate.
    if (format == "pcm")
        r.sample_rate = 24000;
    // Comes after the pcm default so that an explicit rate wins: pcm with sample_rate 16000 is
    // made at 16000, pcm alone at 24000. When neither sets it, the speech route uses the voice's
    // own rate.
    if (body.contains("sample_rate")) {
        const json& s = body["sample_rate"];
        if (!s.is_number_integer() || !quenda_output_rate_supported(s.get<unsigned>()))
            throw BadRequest{400, "sample_rate must be 8000, 16000, 22050, 24000, 44100 or 48000", "sample_rate"};
        r.sample_rate = s.get<unsigned>();
    }
    if (body.contains("ssml")) {
        if (!body["ssml"].is_boolean())
            throw BadRequest{400, "ssml must be true or false", "ssml"};
        r.ssml = body["ssml"].get<bool>();
    }
    if (body.contains("timings")) {
        if (!body["timings"].is_boolean())
            throw BadRequest{400, "timings must be true or false", "timings"};
        r.timings = body["timings"].get<bool>();
    }
    // Only plain audio is streamed, so a client that asks for another kind of stream is told so
    // rather than sent something it cannot read.
    if (body.contains("stream_format") &&
        (!body["stream_format"].is_string() || body["stream_format"].get<std::string>() != "audio"))
        throw BadRequest{400, "stream_format must be \"audio\"", "stream_format"};
    *to_json = r.timings;
    return r;
}

// Builds a Request from MaryTTS-style parameters. It leaves speed, pitch and sample rate at their
// defaults, since it reads no parameter for them, and throws BadRequest as speech_request does.
Request Service::process_request(const httplib::Params& params)
{
    // A missing parameter and an empty one both read as an empty string, so each optional check
    // below takes empty to mean the default.
    auto get = [&](const char* key) -> std::string {
        auto it = params.find(key);
        return it == params.end() ? std::string() : it->second;
    };
    Request r;
    r.text = get("INPUT_TEXT");
    if (r.text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw BadRequest{400, "INPUT_TEXT is missing or empty", "INPUT_TEXT"};
    if (r.text.size() > options_.max_input)
        throw BadRequest{400, "INPUT_TEXT is longer than " + std::to_string(options_.max_input) + " bytes",
                         "INPUT_TEXT"};
    std::string input_type = get("INPUT_TYPE");
    if (!input_type.empty() && input_type != "TEXT" && input_type != "SSML")
        throw BadRequest{400, "INPUT_TYPE must be TEXT or SSML", "INPUT_TYPE"};
    // No INPUT_TYPE means plain text: SSML is read as such only when asked for by name.
    r.ssml = input_type == "SSML";
    std::string output_type = get("OUTPUT_TYPE");
    if (!output_type.empty() && output_type != "AUDIO")
        throw BadRequest{400, "OUTPUT_TYPE must be AUDIO", "OUTPUT_TYPE"};
    std::string audio = get("AUDIO");
    // Each container is taken under two names, with or without _FILE; WAV is the default.
    if (audio.empty() || audio == "WAVE_FILE" || audio == "WAVE")
        r.format = QUENDA_FORMAT_WAV;
    else if (audio == "AU_FILE" || audio == "AU")
        r.format = QUENDA_FORMAT_AU;
    else if (audio == "AIFF_FILE" || audio == "AIFF")
        r.format = QUENDA_FORMAT_AIFF;
    else
        throw BadRequest{400, "AUDIO must be WAVE_FILE, AU_FILE or AIFF_FILE", "AUDIO"};
    std::string locale = get("LOCALE");
    if (!locale.empty() && locale != "en_US" && locale != "en-US" && locale != "en")
        throw BadRequest{400, "LOCALE must be en_US, the one language of the text front end", "LOCALE"};
    r.voice = &voices_.first();
    std::string voice = get("VOICE");
    if (!voice.empty()) {
        // Looks only among the loaded voices: the stock names that voice_named maps to the default
        // voice are refused here.
        r.voice = voices_.find(voice);
        if (r.voice == nullptr)
            throw BadRequest{400, "no voice named '" + voice + "'; the voices are " + voice_names(voices_), "VOICE"};
    }
    return r;
}

// True lets the handler go on. On false the 401 has already been written to res, so the handler
// must simply return.
bool Service::authorized(const httplib::Request& req, httplib::Response& res) const
{
    if (options_.token.empty())
        return true;
    // Compared in full, whatever the first difference, so that the time
    // taken tells nothing of the token.
    std::string given = req.get_header_value("Authorization");
    // The header must match this string exactly, including the capital B and the single space.
    std::string expected = "Bearer " + options_.token;
    // The loop covers only the length of the expected string, so a difference in length has to
    // count by itself: with the token "abc", a header "Bearer abcd" matches in all 10 places
    // compared and is refused by this 1.
    unsigned char diff = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
    if (diff == 0)
        return true;
    send_error(res, 401, "this server wants \"Authorization: Bearer TOKEN\"", "Authorization");
    res.set_header("WWW-Authenticate", "Bearer");
    return false;
}

// Waits for a place in the gate until the request's deadline. True means that a place is held and
// the caller must see that gate_.leave() is called once; on false nothing is held and res already
// carries the 503.
bool Service::admit(const Request& request, httplib::Response& res)
{
    switch (gate_.enter(request.deadline)) {
    case Gate::ADMITTED:
        return true;
    case Gate::FULL:
        send_error(res, 503, "every synthesis is busy and the queue is full; try again shortly");
        res.set_header("Retry-After", "1");
        return false;
    case Gate::TIMED_OUT:
        send_error(res, 503, "the request's time limit passed while it waited for a synthesis");
        res.set_header("Retry-After", "1");
        return false;
    }
    // Reached only by a value outside the three cases, which is treated as a refusal.
    return false;
}

// Sets up a response whose audio is made while it is being sent. The provider runs after this
// function and the route handler have returned, so it holds its own copy of the request. From then
// on the status is fixed, which is why everything that can be refused is checked before this call.
void Service::stream(Request request, httplib::Response& res, const std::string& content_type)
{
    if (!admit(request, res))
        return;
    // The gate is left when the response is done with, however it ends.
    res.set_chunked_content_provider(
        content_type,
        [this, request](size_t, httplib::DataSink& sink) {
            // The result of sink.write goes back through the callback, so synthesize is told false
            // when the client can no longer be written to.
            Result r = quenda::server::synthesize(request, [&sink](const std::string& bytes) {
                return sink.write(bytes.data(), bytes.size());
            });
            // Counted before the result is looked at, so a stream that was cut counts too.
            ++served_;
            if (!r.ok) {
                // Too late for a status: the stream ends without its last
                // chunk, and the client sees it cut.
                std::fprintf(stderr, "quenda-server: a streamed request stopped: %s\n", r.error.c_str());
                return false;
            }
            // Ends the chunked body. One call of the provider makes the entire response, which is
            // why it ignores the offset it is given.
            sink.done();
            return true;
        },
        [this](bool) { gate_.leave(); });
}

// Keeps the entire audio in memory before anything is sent. In exchange a failed synthesis can
// still get a proper status, and the header and the JSON can carry figures known only at the end.
void Service::whole(Request request, httplib::Response& res, const std::string& content_type, bool to_json)
{
    if (!admit(request, res))
        return;
    std::string audio;
    Result r = quenda::server::synthesize(request, [&audio](const std::string& bytes) {
        audio += bytes;
        return true;
    });
    // Left as soon as the synthesis is over, ahead of the check of r.ok, so that the failure path
    // gives its place back too. Encoding and sending then do not keep another request waiting.
    gate_.leave();
    ++served_;
    if (!r.ok) {
        // Running out of time is a 503, as it is when the time runs out in the queue; any other
        // failure is a 500.
        send_error(res, r.timed_out ? 503 : 500, r.error);
        return;
    }
    // A whole file has its length in its header.
    if (request.format >= QUENDA_FORMAT_WAV && request.format <= QUENDA_FORMAT_AIFF) {
        uint8_t header[64];
        // Makes the header again now that the number of samples is known, and lays it over the
        // first bytes of the audio. The same number of bytes is replaced, so the samples behind it
        // do not move. If no header comes back, or the audio is shorter than one, the audio stays
        // as it is.
        int size = quenda_format_header(request.format, r.samples, r.rate, header, sizeof header);
        if (size > 0 && audio.size() >= static_cast<size_t>(size))
            audio.replace(0, static_cast<size_t>(size), reinterpret_cast<const char*>(header),
                          static_cast<size_t>(size));
    }
    if (!to_json) {
        res.set_content(audio, content_type);
        return;
    }
    // The kind of a timing is also the key of its name: a word "hello" from 0.1 to 0.4 becomes
    // {"word": "hello", "start": 0.1, "end": 0.4}. A mark is a single point and has only a time.
    // What is neither a mark nor a word goes among the phones.
    json words = json::array(), marks = json::array(), phones = json::array();
    for (const auto& t : r.timings) {
        if (t.kind == "mark")
            marks.push_back({{"mark", t.name}, {"time", t.start}});
        else
            (t.kind == "word" ? words : phones).push_back({{t.kind, t.name}, {"start", t.start}, {"end", t.end}});
    }
    // The duration comes from the samples made: 24000 samples at 16000 Hz are 1.5 seconds. The
    // cast to double keeps the fraction.
    json out = {{"audio", base64(audio)},
                {"format", quenda_output_format_name(request.format)},
                {"content_type", content_type},
                {"sample_rate", r.rate},
                {"duration", static_cast<double>(r.samples) / r.rate},
                {"words", words},
                {"marks", marks},
                {"phones", phones}};
    res.set_content(out.dump() + "\n", "application/json");
}

std::string content_type_of(int format, unsigned rate)
{
    // Raw samples have no header to describe them, so the rate, channels, sample size and byte
    // order travel in the content type. The other formats use the library's own type.
    if (format == QUENDA_FORMAT_RAW)
        return "audio/pcm;rate=" + std::to_string(rate) + ";channels=1;bits=16;endianness=little";
    return quenda_output_format_mime(format);
}

// Registers the routes and the error handler. The route handlers keep a pointer to this service,
// so it must exist for as long as the server is answering.
void Service::install(httplib::Server& server)
{
    // Worked out anew for each request. The steady clock is used so that setting the system's time
    // neither shortens nor stretches a request's limit.
    const auto deadline = [this] {
        return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(options_.time_limit));
    };

    // Does not call authorized(), and does not enter the gate, so it answers even while every
    // synthesis is busy.
    server.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
        json formats = json::array();
        for (const char* f : {"mp3", "opus", "aac", "flac", "wav", "pcm"}) {
            if (quenda_output_format_available(quenda_output_format_named(f)))
                formats.push_back(f);
        }
        // The figures are read one after another while other requests go on, so they need not all
        // belong to the same instant.
        json h = {{"status", "ok"},
                  {"formats", formats},
                  {"voices", voices_.all().size()},
                  {"running", gate_.running()},
                  {"waiting", gate_.waiting()},
                  {"jobs", gate_.capacity()},
                  {"queue", gate_.line()},
                  {"served", served_.load()}};
        res.set_content(h.dump() + "\n", "application/json");
    });

    server.Get("/v1/voices", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req, res))
            return;
        json list = json::array();
        // The default is recognised by its address, not by its name: it is the very object that
        // first() returns.
        for (const auto& v : voices_.all())
            list.push_back({{"name", v->name},
                            {"languages", {v->language}},
                            {"sample_rate", v->rate},
                            {"default", v.get() == &voices_.first()}});
        res.set_content(json{{"voices", list}}.dump() + "\n", "application/json");
    });

    server.Post("/v1/audio/speech", [this, deadline](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req, res))
            return;
        try {
            bool to_json = false;
            Request r = speech_request(req, &to_json);
            // Set once the body has been read, so the SSML check, the wait at the gate and the
            // synthesis all draw on the same limit.
            r.deadline = deadline();
            refuse_bad_ssml(r);
            // Zero means that the request did not settle on a rate, and the voice's own is used.
            // Rate and type are worked out here because r is moved away below.
            unsigned rate = r.sample_rate != 0 ? r.sample_rate : r.voice->rate;
            std::string type = content_type_of(r.format, rate);
            // Timings are returned in one JSON object together with the audio, so that answer has
            // to be made whole; plain audio is streamed.
            if (to_json)
                whole(std::move(r), res, type, true);
            else
                stream(std::move(r), res, type);
        } catch (const BadRequest& e) {
            send_error(res, e.status, e.message, e.param);
        }
    });

    // The MaryTTS-style interface that home-automation clients speak.
    server.Get("/voices", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req, res))
            return;
        std::string list;
        // Every voice is listed as en_US, the locale that process_request accepts, whatever
        // language its own entry gives.
        for (const auto& v : voices_.all())
            list += v->name + " en_US unknown diphone\n";
        res.set_content(list, "text/plain");
    });
    server.Get("/locales", [this](const httplib::Request& req, httplib::Response& res) {
        if (authorized(req, res))
            res.set_content("en_US\n", "text/plain");
    });
    // One handler for GET and POST, which differ only in where the parameters may come from.
    const auto process = [this, deadline](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req, res))
            return;
        httplib::Params params = req.params;
        // The body is read as form fields whatever its Content-Type, and they join any parameters
        // from the URL. The copy above is needed because req is const.
        if (req.method == "POST")
            httplib::detail::parse_query_text(req.body, params);
        try {
            Request r = process_request(params);
            r.deadline = deadline();
            refuse_bad_ssml(r, "INPUT_TEXT");
            const std::string type = quenda_output_format_mime(r.format);
            // Made whole even though no JSON is wanted, so that the file's header states its true
            // length.
            whole(std::move(r), res, type, false);
        } catch (const BadRequest& e) {
            send_error(res, e.status, e.message, e.param);
        }
    };
    server.Get("/process", process);
    server.Post("/process", process);

    // Every other failure of a request (no such route, a body too large) is
    // a JSON error too.
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // The library also calls this for errors that a route has already answered through
        // send_error; their body is kept, and only errors without one are given a message here.
        if (!res.body.empty())
            return;
        if (res.status == 404)
            send_error(res, 404, "no route " + req.method + " " + req.path, "path");
        else if (res.status == 413 && req.get_header_value("Content-Type") == "application/x-www-form-urlencoded")
            // cpp-httplib's own bound on forms (curl -d sends one unless told otherwise).
            send_error(res, 413, "a form body is limited to 8192 bytes; send JSON with Content-Type: application/json",
                       "body");
        else if (res.status == 413)
            send_error(res, 413, "the request body is too large", "body");
        else if (res.status == 405)
            send_error(res, 405, "method " + req.method + " is not allowed here", "method");
        else
            send_error(res, res.status, "bad request");
    });
}

// A --voice value: NAME=DB or DB; the name is the file's own without its
// folder and extension.
std::pair<std::string, std::string> voice_option(const std::string& value)
{
    std::string name, db = value;
    size_t eq = value.find('=');
    // An '=' separates a name only when something precedes it and no '/' does. "en=/v/kal16" is
    // the name "en" and the path "/v/kal16", while in "/v=1/kal16" the slash comes first and the
    // whole value is the path. With no '/' at all, find gives npos, which is larger than any
    // position.
    if (eq != std::string::npos && eq > 0 && value.find('/') > eq) {
        name = value.substr(0, eq);
        db = value.substr(eq + 1);
    }
    // "/v/kal16.db" gives "kal16.db" and then "kal16". Only the last extension goes, and a dot in
    // first place is kept, so that a file called ".db" does not end up without a name.
    if (name.empty()) {
        name = db.substr(db.rfind('/') == std::string::npos ? 0 : db.rfind('/') + 1);
        size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            name = name.substr(0, dot);
    }
    return {name, db};
}

// Decides only whether main prints its warning about a missing token; it does not change what the
// server binds to or whom it answers.
bool loopback(const std::string& address)
{
    return address == "127.0.0.1" || address == "::1" || address == "localhost" || address.rfind("127.", 0) == 0;
}

}  // namespace

// The order matters: the stop signals are blocked before any thread starts, the voices are loaded
// before the port is bound, so that a bad voice ends the program before a client can connect, and
// the address is printed only once the port is held. After that this thread serves until something
// stops the server.
int main(int argc, char** argv)
{
    Options o = parse_options(argc, argv);

    // SIGTERM and SIGINT wait for the thread below; every other thread,
    // started after this, inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // If a single thread left SIGTERM unblocked, the signal could be delivered there and its
    // default action would end the process with requests half answered.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);  // a client that leaves is seen as a failed write

    Voices voices;
    if (o.voices.empty()) {
        // A variable that is set but empty counts as not set.
        const char* env = std::getenv("QUENDA_VOICE");
        o.voices.push_back(env != nullptr && env[0] != '\0' ? env : "kal16");
    }
    for (const std::string& value : o.voices) {
        auto [name, db] = voice_option(value);
        // The part after NAME= is looked up, not the whole value. A voice found nowhere is an
        // error of arguments, status 2; one that is found but does not load is a failure, status
        // 1.
        std::string path = quenda::say::find_voice(db);
        if (path.empty()) {
            std::fprintf(stderr, "quenda-server: no voice '%s' in the voices folders\n", db.c_str());
            return STATUS_ARGUMENTS;
        }
        std::string failure = voices.add(name, path);
        if (!failure.empty()) {
            std::fprintf(stderr, "quenda-server: %s\n", failure.c_str());
            return STATUS_FAILED;
        }
    }
    if (!loopback(o.listen) && o.token.empty())
        std::fprintf(stderr, "quenda-server: warning: listening on %s without --token-file: anyone who reaches "
                             "it may use it\n",
                     o.listen.c_str());

    httplib::Server server;
    // Connections beyond the syntheses and their queue still get a thread,
    // to be told 503 at once or to read /health.
    const size_t threads = o.jobs + o.queue + 8;
    // With 4 jobs and the default queue this is 4 + 16 + 8 = 28 threads. The server owns the pool
    // it is given here and deletes it.
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // A larger body is answered with 413, which the error handler turns into JSON. This bounds the
    // whole body, while max_input bounds only the text inside it.
    server.set_payload_max_length(o.max_request);
    server.set_read_timeout(10, 0);
    // The timeout takes whole seconds, so a part of one is rounded up: a limit of 0.5 would
    // otherwise become 0.
    server.set_write_timeout(static_cast<time_t>(std::ceil(o.time_limit)), 0);
    // An idle connection that is kept alive holds one of the pool's threads, so it is not kept for
    // long.
    server.set_keep_alive_timeout(2);
    // A chunk goes out when it is written: without this, the last small
    // chunk of a kept-alive connection waits for the client's delayed ACK.
    server.set_tcp_nodelay(true);
    // The listening socket: SO_REUSEADDR (a restart binds at once) and not
    // the library's SO_REUSEPORT, with which a second server on the same
    // port would start silently and take half the connections.
    int listening = -1;
    // Called while the port is being bound below, which is when listening gets its value; it stays
    // -1 if no socket was made.
    server.set_socket_options([&listening](int fd) {
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = fd;
    });
    Service service(o, voices);
    service.install(server);

    // Both ways end in a port number or -1. With port 0 the number is the one the system chose,
    // and it is the one printed below.
    int port = o.port == 0 ? server.bind_to_any_port(o.listen) : (server.bind_to_port(o.listen, o.port) ? o.port : -1);
    if (port < 0) {
        std::fprintf(stderr, "quenda-server: cannot listen on %s port %d: %s\n", o.listen.c_str(), o.port,
                     std::strerror(errno));
        return STATUS_FAILED;
    }
    // cpp-httplib listens with a backlog of 5: many clients connecting at
    // once would see their SYNs dropped and wait a second to retry.
    if (listening >= 0)
        ::listen(listening, 1024);
    // An address with a colon in it is IPv6 and needs brackets in a URL, or its own colons would
    // run into the port's: "::1" is printed as "[::1]".
    std::printf("quenda-server: listening on http://%s:%d/ with %zu voice%s, %u jobs, a queue of %u\n",
                o.listen.find(':') != std::string::npos ? ("[" + o.listen + "]").c_str() : o.listen.c_str(), port,
                voices.all().size(), voices.all().size() == 1 ? "" : "s", o.jobs, o.queue);
    // Standard output to a pipe or a file is held in a buffer; without this, a program waiting to
    // read the chosen port would not see the line.
    std::fflush(stdout);

    // Tells the signal thread whether it was woken by a real request to stop or by the signal that
    // main sends it at the end.
    std::atomic<bool> ended{false};
    std::thread stopper([&server, &ended, stop_signals] {
        int signal_number = 0;
        // Waits here for the whole life of the server. Because this is an ordinary thread and not
        // a signal handler, it may print and call stop() freely.
        sigwait(&stop_signals, &signal_number);
        if (ended)
            return;
        std::fprintf(stderr, "quenda-server: %s: finishing the requests in flight\n", strsignal(signal_number));
        server.stop();
    });
    bool ok = server.listen_after_bind();
    // listen_after_bind returns once the requests in flight are done. A
    // stop for another reason wakes the signal thread with a signal of
    // its own.
    ended = true;
    // ended must be set first, or the thread could take this signal for a real one. The signal is
    // blocked in that thread, so it only wakes sigwait and does not end the process. If a real
    // signal has already let the thread finish, its handle is still valid, since it has not been
    // joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
    // The thread uses server and ended, which belong to main, so it must be over before main
    // returns; a std::thread destroyed without a join would also end the program abnormally.
    stopper.join();
    std::fprintf(stderr, "quenda-server: stopped\n");
    return ok ? 0 : STATUS_FAILED;
}
