#pragma once
// A player for tests and benchmarks: steers the finger the way a good player
// would, from what the play field shows.
//
// Each frame it looks at every monster and block on the field, estimates how
// each moves from where it was the frame before, and moves the finger to the
// reachable point that keeps the most room from all of them over the next few
// frames, drawn back towards the lower middle of the screen where it can see
// what comes. It takes over the run's touch, or presses one itself at the ball
// when no touch is down.
namespace code {

// Queues this frame's touch (the driver then runs the frame). false when there
// is nothing to play: no run screen, or the run it was playing has ended.
bool botStep();

} // namespace code
