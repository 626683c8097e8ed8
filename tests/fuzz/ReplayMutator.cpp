#include "ReplayMutator.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::vector<TBytes> ReadFuzzDictionary(const std::string &fileName)
{
    std::vector<TBytes> tokens;
    std::ifstream in(fileName);
    std::string line;
    while (std::getline(in, line)) {
        const size_t open = line.find('"');
        const size_t close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open)
            continue;
        TBytes token;
        for (size_t i = open + 1; i < close; ++i) {
            if (line[i] != '\\' || i + 1 >= close) {
                token += line[i];
            } else if (line[i + 1] == 'x' && i + 3 < close && hexDigit(line[i + 2]) >= 0 && hexDigit(line[i + 3]) >= 0) {
                token += char(hexDigit(line[i + 2]) * 16 + hexDigit(line[i + 3]));
                i += 3;
            } else {
                token += line[++i];
            }
        }
        tokens.push_back(token);
    }
    return tokens;
}

TMutator::TMutator(unsigned long long seed, const std::vector<TBytes> &corpus, const std::vector<TBytes> &dict,
                   size_t maxLen)
    : FRandom(seed), FCorpus(corpus), FDict(dict), FMaxLen(maxLen)
{
}

TBytes TMutator::Next()
{
    TBytes data = FCorpus.empty() ? TBytes() : FCorpus[below(FCorpus.size())];
    const size_t steps = 1 + below(4);
    for (size_t i = 0; i < steps; ++i)
        mutate(data);
    if (data.size() > FMaxLen)
        data.resize(FMaxLen);
    return data;
}

size_t TMutator::below(size_t n)
{
    return n == 0 ? 0 : size_t(FRandom() % n);
}

// Bytes that end, start or break the syntax of the inputs here.
char TMutator::interesting()
{
    static const char bytes[] = {'\0', '\x01', '\x1f', ' ', '\t', '\r', '\n', '"', '&', ';', '<', '>', '/',
                                 '\\', '=', '[', ']', ':', '0', '9', '-', '.', 'T', '\x7f', '\x80', '\xff',
                                 '\xc0', '\xd0', '\xef'};
    return bytes[below(sizeof bytes)];
}

void TMutator::mutate(TBytes &data)
{
    const size_t at = below(data.size() + 1);
    switch (below(9)) {
    case 0: // flip a bit
        if (!data.empty())
            data[below(data.size())] ^= char(1u << below(8));
        break;
    case 1: // an odd byte in place
        if (!data.empty())
            data[below(data.size())] = interesting();
        break;
    case 2: // insert bytes
        for (size_t n = 1 + below(8); n > 0; --n)
            data.insert(data.begin() + std::ptrdiff_t(at), below(2) ? interesting() : char(FRandom()));
        break;
    case 3: // erase a range
        if (!data.empty())
            data.erase(at == data.size() ? at - 1 : at, 1 + below(std::min<size_t>(data.size() - at + 1, 64)));
        break;
    case 4: // cut the tail
        data.resize(below(data.size() + 1));
        break;
    case 5: { // repeat a range, now and then many times
        if (data.empty())
            break;
        const size_t from = below(data.size());
        const TBytes piece = data.substr(from, 1 + below(std::min<size_t>(data.size() - from, 256)));
        for (size_t n = 1 + below(below(2) ? 3 : 200); n > 0 && data.size() < FMaxLen; --n)
            data.insert(std::min(at, data.size()), piece);
        break;
    }
    case 6: // splice with another input
        if (!FCorpus.empty()) {
            const TBytes &other = FCorpus[below(FCorpus.size())];
            data = data.substr(0, at) + other.substr(below(other.size() + 1));
        }
        break;
    case 7: // a dictionary token
        if (!FDict.empty())
            data.insert(at, FDict[below(FDict.size())]);
        break;
    case 8: { // a number, often at the edges of the integer types
        static const char *const numbers[] = {"0", "-1", "1", "255", "65536", "2147483647", "2147483648",
                                              "-2147483648", "4294967295", "99999999999999999999", "1e9",
                                              "$FFFFFFFF", "0x7fffffff", "100000"};
        const TBytes number = below(3) ? TBytes(numbers[below(std::size(numbers))]) : std::to_string(FRandom());
        size_t end = at;
        while (end < data.size() && data[end] >= '0' && data[end] <= '9')
            ++end;
        data.replace(at, end - at, number);
        break;
    }
    }
}
