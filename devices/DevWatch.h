#pragma once
// A wake-up at the next change of any device of the program: a status
// change of one of its services, a change of its state (a start, shut-down
// or change to offline that ends, after its response procedure) or its
// destruction. For a waiter that looks at all the devices again each time it
// is woken, instead of asking again and again (the end of the program waits
// so for its drives to shut down).
//
// Proc is called once, on the thread of the change, without any lock held;
// it must not count on any device still existing (a destroyed one reports
// its end). One watch per Key: a second call replaces the first.
#include <functional>

namespace vo {

void WatchNextDeviceChange(const void* Key, std::function<void()> Proc);
void CancelDeviceWatch(const void* Key);
// Calls the watches and drops them (the devices report their changes).
void DevicesChanged();

} // namespace vo
