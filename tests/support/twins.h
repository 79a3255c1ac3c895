// What the tests of the vector twins share: the twins of a set of loops that this build has and
// this machine runs, and where two snapshots of what the versions drew first differ.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The twins given that the build has (not null) and the processor runs.
template <class Loops>
std::vector<const Loops*> Runnable(std::initializer_list<const Loops*> twins) {
    std::vector<const Loops*> runnable;
    for (const Loops* loops : twins)
        if (loops && loops->runs()) runnable.push_back(loops);
    return runnable;
}

// Where the plain version's snapshot and a twin's first differ; empty when they do not.
inline std::string FirstDifference(const std::vector<std::uint8_t>& want,
                                   const std::vector<std::uint8_t>& got) {
    if (want.size() != got.size())
        return "sizes " + std::to_string(want.size()) + " and " + std::to_string(got.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i])
            return "byte " + std::to_string(i) + ": plain " + std::to_string(want[i]) + ", twin " +
                   std::to_string(got[i]);
    return "";
}
