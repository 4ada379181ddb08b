#pragma once
// Global operator new counted on the benchmark thread (CountedNew.cpp replaces
// it in every benchmark program of the game).

namespace bench {

// Counts the allocations made on this thread while it lives.
class Counting {
public:
    Counting();
    ~Counting();
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;
    long long made() const;

private:
    long long start_;
};

} // namespace bench
