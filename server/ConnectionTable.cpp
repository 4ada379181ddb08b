#include "server/ConnectionTable.h"

namespace hf::server {

ConnectionTable::Admission ConnectionTable::admit(const std::string& address) {
    std::lock_guard lock(mutex_);
    Admission admission;
    auto evict = [&](Id victim) {
        forget(victim);
        admission.evicted.push_back(victim);
    };
    // Make room from the oldest idle connections, first under the address's own
    // cap, then under the total; refuse when only busy ones are in the way.
    for (auto own = addresses_.find(address); own != addresses_.end() && own->second.count >= caps_.perAddress;
         own = addresses_.find(address)) {
        if (own->second.idle.empty()) {
            return admission;
        }
        evict(own->second.idle.front());
    }
    while (entries_.size() >= caps_.total) {
        if (idle_.empty()) {
            return admission;
        }
        evict(idle_.front());
    }
    const Id id = next_++;
    Entry& entry = entries_[id];
    entry.address = address;
    auto& own = addresses_[address];
    ++own.count;
    admission.id = id;
    entry.idle = true;
    entry.inAll = idle_.insert(idle_.end(), id);
    entry.inAddress = own.idle.insert(own.idle.end(), id);
    return admission;
}

void ConnectionTable::leaveIdle(Entry& entry) {
    if (entry.idle) {
        idle_.erase(entry.inAll);
        addresses_[entry.address].idle.erase(entry.inAddress);
        entry.idle = false;
    }
}

void ConnectionTable::forget(Id id) {
    auto found = entries_.find(id);
    if (found == entries_.end()) {
        return;
    }
    leaveIdle(found->second);
    auto address = addresses_.find(found->second.address);
    if (--address->second.count == 0) {
        addresses_.erase(address);
    }
    entries_.erase(found);
}

void ConnectionTable::markIdle(Id id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end() || found->second.idle) {
        return;
    }
    Entry& entry = found->second;
    entry.idle = true;
    entry.inAll = idle_.insert(idle_.end(), id);
    auto& own = addresses_[entry.address];
    entry.inAddress = own.idle.insert(own.idle.end(), id);
}

void ConnectionTable::markBusy(Id id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found != entries_.end()) {
        leaveIdle(found->second);
    }
}

void ConnectionTable::release(Id id) {
    std::lock_guard lock(mutex_);
    forget(id);
}

std::size_t ConnectionTable::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t ConnectionTable::countFor(const std::string& address) const {
    std::lock_guard lock(mutex_);
    auto found = addresses_.find(address);
    return found == addresses_.end() ? 0 : found->second.count;
}

}  // namespace hf::server
