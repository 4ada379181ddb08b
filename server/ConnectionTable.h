#pragma once
// Counts the open connections, in total and per client address, and knows
// which of them are idle (waiting for a request) in the order they became
// idle. A new connection over a cap takes the place of the oldest idle one,
// of its own address for the per-address cap, of any address for the total;
// when every connection in the way is busy, the new one is refused.
// Thread-safe.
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
        std::optional<Id> id;     // unset: refused
        std::vector<Id> evicted;  // already forgotten here; the caller closes them
    };

    explicit ConnectionTable(ConnectionCaps caps) : caps_(caps) {}

    // A new connection starts idle.
    Admission admit(const std::string& address);
    // Unknown ids (released or evicted) are ignored.
    void markIdle(Id id);
    void markBusy(Id id);
    void release(Id id);

    std::size_t size() const;
    std::size_t countFor(const std::string& address) const;

private:
    struct PerAddress {
        std::size_t count = 0;
        std::list<Id> idle;  // oldest first
    };
    struct Entry {
        std::string address;
        bool idle = false;
        std::list<Id>::iterator inAll;
        std::list<Id>::iterator inAddress;
    };

    void leaveIdle(Entry& entry);
    void forget(Id id);

    ConnectionCaps caps_;
    mutable std::mutex mutex_;
    Id next_ = 1;
    std::map<Id, Entry> entries_;
    std::map<std::string, PerAddress> addresses_;
    std::list<Id> idle_;  // every idle connection, oldest first
};

}  // namespace hf::server
