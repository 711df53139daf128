// The broker password in the system's credential store. With a store
// (NIMBREL_TEST_CREDENTIAL_STORE=1: a private Secret Service on Linux, made
// by with_private_keyring.sh; the Credential Manager on Windows): kept,
// given back, replaced and forgotten, each key apart. Without one: "not
// available" with the reason, at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "remote/credential_store.h"

namespace nimbrel::remote {
namespace {

bool StoreExpected() {
  const char* expected = std::getenv("NIMBREL_TEST_CREDENTIAL_STORE");
  return expected && std::string(expected) == "1";
}

TEST(CredentialStore, KeysNameTheUserAndTheBroker) {
  EXPECT_EQ(CredentialKey("tech", BrokerAddress{"broker.example", 8883, true}), "tech@broker.example:8883");
  EXPECT_EQ(CredentialKey("", BrokerAddress{"10.0.0.1", 1883, false}), "10.0.0.1:1883");
}

TEST(CredentialStore, KeepsGivesBackAndForgetsEachPassword) {
  if (const char* why = std::getenv("NIMBREL_TEST_CREDENTIAL_STORE_SKIP")) GTEST_SKIP() << why;
  if (!StoreExpected()) GTEST_SKIP() << "no credential store for this run (see CredentialStore.NoStoreSaysWhy)";
  ASSERT_EQ(CredentialStoreUnavailable(), "");
  const std::string tech = "tech@broker.example:8883";
  const std::string viewer = "viewer@broker.example:8883";
  ForgetPassword(tech);
  ForgetPassword(viewer);

  EXPECT_EQ(LoadPassword(tech).password, std::nullopt);
  EXPECT_EQ(LoadPassword(tech).why, "");
  for (const auto& [key, password] :
       {std::pair{tech, std::string("first secret")}, std::pair{viewer, std::string("p\xC3\xA4ss w\xC3\xB6rd #=;")}}) {
    const CredentialResult stored = StorePassword(key, password);
    ASSERT_TRUE(stored.ok) << stored.why;
  }
  for (const Unlock unlock : {Unlock::may_ask, Unlock::never}) {
    EXPECT_EQ(LoadPassword(tech, unlock).password, "first secret");
    EXPECT_EQ(LoadPassword(viewer, unlock).password, "p\xC3\xA4ss w\xC3\xB6rd #=;");
  }

  // Storing again replaces it; forgetting one leaves the other.
  ASSERT_TRUE(StorePassword(tech, "second").ok);
  EXPECT_EQ(LoadPassword(tech).password, "second");
  EXPECT_TRUE(ForgetPassword(tech).ok);
  EXPECT_EQ(LoadPassword(tech).password, std::nullopt);
  EXPECT_EQ(LoadPassword(viewer).password, "p\xC3\xA4ss w\xC3\xB6rd #=;");
  EXPECT_TRUE(ForgetPassword(tech).ok) << "forgetting what is not kept is no failure";
  EXPECT_TRUE(ForgetPassword(viewer).ok);
}

#ifndef _WIN32
// Last, as the keyring stays locked: a command reads nothing from a locked
// keyring and says so, never asking to unlock it.
TEST(CredentialStore, ALockedKeyringIsNotOpenedForACommand) {
  if (const char* why = std::getenv("NIMBREL_TEST_CREDENTIAL_STORE_SKIP")) GTEST_SKIP() << why;
  if (!StoreExpected()) GTEST_SKIP() << "no credential store for this run";
  ASSERT_TRUE(StorePassword("tech@locked:8883", "secret").ok);
  ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                        "org.freedesktop.Secret.Service.Lock "
                        "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null"),
            0);
  const StoredPassword locked = LoadPassword("tech@locked:8883", Unlock::never);
  EXPECT_EQ(locked.password, std::nullopt);
  EXPECT_EQ(locked.why, "The keyring is locked: unlock it (log in to the desktop), or name a password file.");
}

TEST(CredentialStore, NoStoreSaysWhy) {
  if (StoreExpected()) GTEST_SKIP() << "this run has a credential store";
  const std::string why = CredentialStoreUnavailable();
  ASSERT_NE(why, "");
  EXPECT_NE(why.find("Secret Service"), std::string::npos) << why;
  const CredentialResult stored = StorePassword("tech@b:8883", "x");
  EXPECT_FALSE(stored.ok);
  EXPECT_EQ(stored.why, why);
  const StoredPassword loaded = LoadPassword("tech@b:8883");
  EXPECT_EQ(loaded.password, std::nullopt);
  EXPECT_EQ(loaded.why, why);
  EXPECT_FALSE(ForgetPassword("tech@b:8883").ok);
}
#endif

}  // namespace
}  // namespace nimbrel::remote
