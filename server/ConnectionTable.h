#pragma once
// Counts the open connections, in total and per client address, and knows
// which of them are idle (waiting for a request) and which are reading one,
// each in the order they got there. A new connection over a cap takes the place
// of the one that has been idle or reading its request the longest (an idle
// socket or a slow sender, cut at its deadline anyway), of its own address for
// the per-address cap, of any address for the total. Only when every
// connection in the way is answering is the new one refused, so slow senders
// at the cap cannot lock newcomers out, and a newcomer, the newest, is the
// last to go. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hf::server {

struct ConnectionCaps {
    std::size_t total = 4096;
    std::size_t perAddress = 256;
};

class ConnectionTable {
public:
    using Id = std::uint64_t;

    struct Admission {
        std::optional<Id> id;    // unset: refused
        std::vector<Id> evicted; // already forgotten here; the caller closes them
    };

    explicit ConnectionTable(ConnectionCaps caps) : caps_(caps) {}

    // A new connection starts idle.
    Admission admit(const std::string& address);
    // Unknown ids (released or evicted) are ignored.
    void markIdle(Id id);
    // Its request has begun to arrive.
    void markReading(Id id);
    // Its request is being answered.
    void markBusy(Id id);
    void release(Id id);

    std::size_t size() const;
    std::size_t countFor(const std::string& address) const;

private:
    enum class State { idle, reading, busy };
    struct PerAddress {
        std::size_t count = 0;
        std::list<Id> idle;    // oldest first
        std::list<Id> reading; // longest reading first
    };
    struct Entry {
        std::string address;
        State state = State::busy;
        std::uint64_t since = 0;           // when it entered its state, in enter() calls
        std::list<Id>::iterator inAll;     // in idle_ or reading_
        std::list<Id>::iterator inAddress; // in its address's idle or reading
    };

    void enter(Id id, Entry& entry, State state);
    void leave(Entry& entry);
    void forget(Id id);
    // The connection to close for room: the longest idle or reading.
    std::optional<Id> victim(const std::list<Id>& idle, const std::list<Id>& reading) const;

    ConnectionCaps caps_;
    mutable std::mutex mutex_;
    Id next_ = 1;
    std::uint64_t clock_ = 0;
    std::map<Id, Entry> entries_;
    std::map<std::string, PerAddress> addresses_;
    std::list<Id> idle_;    // every idle connection, oldest first
    std::list<Id> reading_; // every reading connection, longest reading first
};

} // namespace hf::server
