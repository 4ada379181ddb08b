#pragma once
// The pictures of the local promotion service's default feed: one app icon per
// promoted app, under promo/ of the resource root.
#include <string>

namespace art {

void writePromoPictures(const std::string& root);

} // namespace art
