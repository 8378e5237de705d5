#pragma once
// The error an account request answers with.
//
// Domain "AuthError" with code -1 (the reply is not JSON) or -2 (the service refused: the account
// was logged out); the service's own domain (its web host name) with code 0 for a transport
// failure. The description is for logs and never holds the login body or cookies.

#include "base/VTExport.h"

#include <QString>

struct VANTLE_EXPORT VTAuthError {
    static inline const QString kAuthErrorDomain = QStringLiteral("AuthError");

    QString domain;
    int code = 0;
    QString description;
};
