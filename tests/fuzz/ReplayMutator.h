#pragma once
// The mutations of the replay driver (ReplayMain.cpp): a small
// structure-blind mutator, enough to walk away from the seeds into the
// malformed inputs that matter (cut, doubled, spliced, odd bytes, numbers at
// the edges of the integer types, dictionary tokens). The coverage-guided
// search is libFuzzer's (dev fuzz). The same seed gives the same inputs.
#include <cstddef>
#include <random>
#include <string>
#include <vector>

using TBytes = std::string;

// libFuzzer's dictionary format: one "token" per line, with \\, \" and
// \xNN escapes; "#" starts a comment line. A missing file gives no tokens.
std::vector<TBytes> ReadFuzzDictionary(const std::string &fileName);

class TMutator {
public:
    // corpus and dict must outlive the mutator.
    TMutator(unsigned long long seed, const std::vector<TBytes> &corpus, const std::vector<TBytes> &dict,
             size_t maxLen);

    // One to four mutations of a random corpus input, cut to maxLen.
    TBytes Next();

private:
    size_t below(size_t n);
    char interesting();
    void mutate(TBytes &data);

    std::mt19937_64 FRandom;
    const std::vector<TBytes> &FCorpus;
    const std::vector<TBytes> &FDict;
    size_t FMaxLen;
};
