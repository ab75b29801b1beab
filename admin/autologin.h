#pragma once
// Taking over the login of a running vault client ("/AutoLogin"). A client
// that is logged in answers on a per-user local socket in the user's runtime
// folder; this side talks to it only after the peer's credentials show the
// same user. Nothing is read from shared memory.
//
// The exchange: the request is the vault name in UTF-8 ended by a line feed;
// the answer is "OK", the user name and the password, each ended by a line
// feed, or "NO" and a line feed. Each line is at most kMaxAutoLoginLine bytes.

#include <QString>

inline constexpr int kMaxAutoLoginLine = 1024;

// The socket the running client listens on: "$XDG_RUNTIME_DIR/
// tarnwick-vault-login" (the runtime folder belongs to the user alone).
QString goAutoLoginSocketPath();

// Asks the running client for its login to the vault (the name compared
// without regard to case by the client). False when no client runs, the
// peer is another user, or it knows no login for the vault.
bool gbGetAutoLogin(const QString &vault, QString &user, QString &password);
