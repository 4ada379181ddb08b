#pragma once
// The best run's replay goes to the leaderboard service after its score:
// POST /api/replay.php?app_id=zorbity&did=ID with replays/best.hfr as the body.
// Sent once the service has confirmed the score itself (the service checks a
// replay against the device's posted best), and again at start-up and after
// each run until the service has decided on it; the saved value
// "confirmedReplayScore" (the score of the last replay it decided on) tells
// the runs apart.
namespace code {

// Uploads the kept best replay when its score is confirmed and the replay is not.
void uploadUnconfirmedReplay();

} // namespace code
