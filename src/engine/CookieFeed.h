#pragma once

class QWebEngineProfile;

namespace velmora {

class CookieStore;

// From now on every cookie that the profile's browsers receive or drop is
// added to or removed from the store that the page requests use, so a login
// in the login window applies to them. The store must outlive the profile.
void FeedCookies(QWebEngineProfile *profile, CookieStore *store);

} // namespace velmora
