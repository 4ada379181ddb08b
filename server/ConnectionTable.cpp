/*
 * Keeps one entry per open connection and moves it between idle and reading lists, held both for
 * all addresses together and per address. An answering connection is in neither, which is what
 * shields it from eviction. Only enter() and leave() change the lists, so an entry's state and
 * iterators stay in step with them. The public methods take the mutex; the private ones expect it
 * held.
 */
#include "server/ConnectionTable.h"

namespace hf::server {

// Both lists are sorted by since, so their fronts are the only candidates. With an idle front
// stamped 5 and a reading front stamped 3, the reading one goes.
std::optional<ConnectionTable::Id> ConnectionTable::victim(const std::list<Id>& idle,
                                                           const std::list<Id>& reading) const {
    if (idle.empty() || reading.empty()) {
        if (!idle.empty()) {
            return idle.front();
        }
        return reading.empty() ? std::nullopt : std::optional<Id>(reading.front());
    }
    const bool idleLonger = entries_.at(idle.front()).since < entries_.at(reading.front()).since;
    return idleLonger ? idle.front() : reading.front();
}

ConnectionTable::Admission ConnectionTable::admit(const std::string& address) {
    std::lock_guard lock(mutex_);
    Admission admission;
    auto evict = [&](Id id) {
        forget(id);
        admission.evicted.push_back(id);
    };
    // Make room, first under the address's own cap, then under the total;
    // refuse when only connections that are answering are in the way.
    for (auto own = addresses_.find(address); own != addresses_.end() && own->second.count >= caps_.perAddress;
         own = addresses_.find(address)) {
        auto id = victim(own->second.idle, own->second.reading);
        if (!id) {
            return admission;
        }
        // May erase the address's record along with its last connection, so the loop looks it up
        // again instead of keeping the iterator.
        evict(*id);
    }
    while (entries_.size() >= caps_.total) {
        auto id = victim(idle_, reading_);
        if (!id) {
            // A refusal can still carry evictions made above; the caller has to close those all
            // the same.
            return admission;
        }
        evict(*id);
    }
    // Ids are not reused, so a late call for an evicted connection cannot hit a newer one.
    const Id id = next_++;
    Entry& entry = entries_[id];
    entry.address = address;
    ++addresses_[address].count;
    admission.id = id;
    enter(id, entry, State::idle);
    return admission;
}

void ConnectionTable::enter(Id id, Entry& entry, State state) {
    entry.state = state;
    // A counter rather than a time: no two stamps are equal, and appending keeps the lists sorted.
    entry.since = ++clock_;
    auto& own = addresses_[entry.address];
    if (state == State::idle) {
        entry.inAll = idle_.insert(idle_.end(), id);
        entry.inAddress = own.idle.insert(own.idle.end(), id);
    } else if (state == State::reading) {
        entry.inAll = reading_.insert(reading_.end(), id);
        entry.inAddress = own.reading.insert(own.reading.end(), id);
    }
}

void ConnectionTable::leave(Entry& entry) {
    if (entry.state == State::idle) {
        idle_.erase(entry.inAll);
        addresses_[entry.address].idle.erase(entry.inAddress);
    } else if (entry.state == State::reading) {
        reading_.erase(entry.inAll);
        addresses_[entry.address].reading.erase(entry.inAddress);
    }
    // Makes a second leave() harmless, as the erased iterators are no longer valid.
    entry.state = State::busy;
}

void ConnectionTable::forget(Id id) {
    auto found = entries_.find(id);
    if (found == entries_.end()) {
        return;
    }
    // Must come before the address's record is erased, since inAddress points into a list there.
    leave(found->second);
    auto address = addresses_.find(found->second.address);
    if (--address->second.count == 0) {
        addresses_.erase(address);
    }
    entries_.erase(found);
}

void ConnectionTable::markIdle(Id id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    // A connection already idle keeps its place and age.
    if (found == entries_.end() || found->second.state == State::idle) {
        return;
    }
    leave(found->second);
    enter(id, found->second, State::idle);
}

void ConnectionTable::markReading(Id id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end() || found->second.state == State::reading) {
        return;
    }
    leave(found->second);
    enter(id, found->second, State::reading);
}

void ConnectionTable::markBusy(Id id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found != entries_.end()) {
        // Still counts towards both caps while it answers.
        leave(found->second);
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
    // An address without connections has no record.
    return found == addresses_.end() ? 0 : found->second.count;
}

} // namespace hf::server
