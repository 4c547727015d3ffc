#include "hostsim/browser/KeyPin.hpp"

#include "hostsim/browser/BrowserEngine.hpp"

#include <gtest/gtest.h>

namespace {

// A self-signed P-256 certificate, and its pin as the OpenSSL command line computes it
// (x509 -pubkey | pkey -pubin -outform der | dgst -sha256 -binary | base64).
const char* certificate = R"(-----BEGIN CERTIFICATE-----
MIIBezCCASGgAwIBAgIUAzstQH0TdlbDmPwHRBFIbDJ9FxQwCgYIKoZIzj0EAwIw
EzERMA8GA1UEAwwIcGluIHRlc3QwHhcNMjYxMjEyMTYxOTA1WhcNMzYxMjA5MTYx
OTA1WjATMREwDwYDVQQDDAhwaW4gdGVzdDBZMBMGByqGSM49AgEGCCqGSM49AwEH
A0IABIUFsfTpodtFb19hbnHYJLhKfz/k6n6nPZ+h7nL/dp811bUytq+gSStPw25l
Xnv29LBS8gCwr6WMGZSIt5MFtdqjUzBRMB0GA1UdDgQWBBQKcjp5Rbqlvkjuova1
p2h0nBminzAfBgNVHSMEGDAWgBQKcjp5Rbqlvkjuova1p2h0nBminzAPBgNVHRMB
Af8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUCIQD3uGpctvo4/naGcPOVDbq2AqSp
VHLXKVC7MhwcddfeNAIgL/BWYiRbaKcm3bcFc44h/duv/kVz9oZeyCzfxDn9m9g=
-----END CERTIFICATE-----
)";

TEST(PublicKeyPin, IsTheBase64Sha256OfTheCertificatesPublicKeyInfo) {
    EXPECT_EQ(hostsim::PublicKeyPin(certificate), "YVbfk+eAcxSpezpmSQHp/DhFYUbJNOj7aohYdyrHpa4=");
}

TEST(PublicKeyPin, TextWithoutACertificateIsRefused) {
    for (const char* text : {"", "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n"})
        EXPECT_THROW(hostsim::PublicKeyPin(text), hostsim::BrowserFailure) << text;
}

} // namespace
