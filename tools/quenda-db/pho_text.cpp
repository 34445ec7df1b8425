#include "pho_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace quenda::dbtool {
namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Reads " T = number" or " F = number" after a doubled comment string.
bool read_escape(const std::string& rest, char key, double& value)
{
    std::size_t i = 0;
    while (i < rest.size() && blank(rest[i]))
        ++i;
    if (i >= rest.size() || rest[i] != key)
        return false;
    ++i;
    while (i < rest.size() && blank(rest[i]))
        ++i;
    if (i >= rest.size() || rest[i] != '=')
        return false;
    ++i;
    const char* start = rest.c_str() + i;
    char* end = nullptr;
    value = std::strtod(start, &end);
    return end != start;
}

}  // namespace

bool parse_pho(const std::string& text, std::vector<PhoPhone>& phones, std::string& error)
{
    double time_ratio = 1.0;
    double freq_ratio = 1.0;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::size_t i = 0;
        while (i < line.size() && blank(line[i]))
            ++i;
        if (i == line.size() || line[i] == '#')
            continue;
        if (line[i] == ';') {
            if (i + 1 < line.size() && line[i + 1] == ';') {
                double v;
                const std::string rest = line.substr(i + 2);
                if (read_escape(rest, 'T', v))
                    time_ratio = v;
                else if (read_escape(rest, 'F', v))
                    freq_ratio = v;
            }
            continue;
        }
        std::size_t name_end = i;
        while (name_end < line.size() && !blank(line[name_end]))
            ++name_end;
        PhoPhone phone;
        phone.name = line.substr(i, name_end - i);
        std::string rest = line.substr(name_end);
        for (char& c : rest) {
            if (c == '(' || c == ')' || c == ',')
                c = ' ';
        }
        const char* p = rest.c_str();
        char* end = nullptr;
        errno = 0;
        const double duration = std::strtod(p, &end);
        if (end == p) {
            error = "line " + std::to_string(number) + ": no duration: " + line;
            return false;
        }
        phone.duration_ms = duration * time_ratio;
        p = end;
        while (true) {
            const double position = std::strtod(p, &end);
            if (end == p)
                break;
            p = end;
            const double frequency = std::strtod(p, &end);
            if (end == p) {
                error = "line " + std::to_string(number) + ": pitch pair without frequency: " + line;
                return false;
            }
            p = end;
            phone.targets.emplace_back(position, frequency * freq_ratio);
        }
        while (*p && blank(*p))
            ++p;
        if (*p) {
            error = "line " + std::to_string(number) + ": unexpected text: " + line;
            return false;
        }
        phones.push_back(std::move(phone));
    }
    return true;
}

bool read_pho_file(const std::string& path, std::vector<PhoPhone>& phones, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    if (!parse_pho(text, phones, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace quenda::dbtool
