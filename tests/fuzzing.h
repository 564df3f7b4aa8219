// Shared parts of the suite's fuzz targets (libFuzzer): argument vectors made from a fuzz
// input, a stop of the code under test through exit() turned back into a return, and a
// scratch folder for the files a reader opens by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// An argument vector from a fuzz input: argv[0] is the program's name, the input split at
// its NUL bytes gives argv[1] onwards (an empty input gives none), argv[argc] is null. Every
// argument is an allocation of its own, its text and terminator exactly, so that a read
// past its end is an AddressSanitizer finding.
class FuzzArguments {
public:
    FuzzArguments(const char* program, const uint8_t* data, size_t size);
    ~FuzzArguments();
    FuzzArguments(const FuzzArguments&) = delete;
    FuzzArguments& operator=(const FuzzArguments&) = delete;
    int argc() const { return static_cast<int>(words.size()) - 1; }
    char** argv() { return words.data(); }

private:
    std::vector<char*> words;
};

// What a step of the code under test did: returned, or ended the program through exit().
struct StepEnd {
    bool exited;
    int status;  // exit()'s status when it exited
};

// Runs the step; an exit() inside it comes back here instead of ending the fuzzer. The
// step's own frames are left without their destructors running, so it must hold nothing
// with a destructor of its own (the readers and parsers hold plain values and FILE
// pointers, closed before they stop).
StepEnd runStep(const std::function<void()>& step);

// Stops the fuzzer with a message when a rule of the code under test does not hold: the
// input becomes a finding like a crash.
void require(bool holds, const char* rule);

// The scratch folder of this fuzzer process, made on first use under $TMPDIR and removed
// with what it holds when the process ends normally; fuzzers that open files by name in
// their current folder (cubeflight's textures) make it their current folder.
const std::string& scratchFolder();
// Writes bytes as the file path (created or replaced).
void writeFile(const std::string& path, const uint8_t* data, size_t size);
