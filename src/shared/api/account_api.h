#pragma once

#include "shared/api/api_client.h"

namespace tarvo {

// Sign-in, sign-up, logout, the device profile and device removal.
class AccountApi {
public:
    explicit AccountApi(TarvoApiClient &client) : m_client(client) {}

    // On success the tokens are stored and data becomes the AccountModel of "auth".
    QCoro::Task<ResponseModel> login(QString deviceId, QString deviceModel, QString password, QString platform,
                                     QString name);
    // A successful sign-up is followed by one sign-in with the same values.
    QCoro::Task<ResponseModel> registerAccount(QString deviceId, QString deviceModel, QString password,
                                               QString platform, QString name);
    QCoro::Task<ResponseModel> logout(QString deviceId);
    // On success data becomes the AccountModel.
    QCoro::Task<ResponseModel> deviceProfile(QString deviceId);
    QCoro::Task<ResponseModel> removeDevice(QString deviceId);

private:
    QString address(const char *path) const;

    TarvoApiClient &m_client;
};

} // namespace tarvo
