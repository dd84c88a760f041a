// The sending side of a server's connection: what the client does not take at once follows in
// order as it reads; a client that stops reading is dropped, past the queue's bound or once it
// has taken nothing for the time bound.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/com/SendQueue.h"

namespace {

namespace channel = lmn45::com::channel;

// A reply of the given records, every byte of its body the mark.
std::vector<uint8_t> Reply(size_t records, uint8_t mark) {
  std::vector<uint8_t> message = channel::NewMessage(channel::MessageKind::Reply);
  message.resize(records * channel::kRecordBytes, mark);
  return message;
}

class SendQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, m_fds), 0);
    m_queue = std::make_unique<channel::SendQueue>(m_fds[0]);
  }
  void TearDown() override {
    m_queue.reset();
    close(m_fds[0]);
    close(m_fds[1]);
  }
  // Whether the server's end has been shut (the client's sends fail), looked at for a while.
  bool ClientDropped(int looks = 500) {
    for (int turns = 0; turns < looks; ++turns) {
      char byte = 0;
      if (send(m_fds[1], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EPIPE) return true;
      usleep(10000);
    }
    return false;
  }

  int m_fds[2] = {-1, -1};  // the server's end, the client's end
  std::unique_ptr<channel::SendQueue> m_queue;
};

TEST_F(SendQueueTest, WhatTheClientDoesNotTakeAtOnceFollowsInOrderAsItReads) {
  constexpr int kMessages = 8;  // more than the socket holds
  for (int i = 0; i < kMessages; ++i) EXPECT_TRUE(m_queue->Send(Reply(3, static_cast<uint8_t>(i))));
  std::vector<uint8_t> buffer;
  for (int i = 0; i < kMessages; ++i) {
    SCOPED_TRACE(i);
    size_t length = 0;
    ASSERT_EQ(channel::Receive(m_fds[1], buffer, &length), channel::Received::Message);
    ASSERT_EQ(length, 3 * channel::kRecordBytes);
    EXPECT_EQ(buffer[channel::kHeaderBytes], i);
    EXPECT_EQ(buffer[length - 1], i);
  }
}

TEST_F(SendQueueTest, AClientThatStopsReadingIsDropped) {
  struct Case {
    const char* name;
    bool byTime;  // else by the queue's bound
  };
  for (const Case& c : {Case{"taken nothing for the bound", true}, Case{"the queue past its bound", false}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    lmn45::platform::clock::ManualClock clock;
    // The first fills the client's socket; the second waits behind it.
    EXPECT_TRUE(m_queue->Send(Reply(16, 1)));
    EXPECT_TRUE(m_queue->Send(Reply(1, 2)));
    if (c.byTime) {
      clock.Advance(channel::kStalledPeerMs - 1);
      EXPECT_FALSE(ClientDropped(20)) << "not before the bound";
      clock.Advance(1);
    } else {
      for (size_t i = 0; i < channel::kMaxQueuedMessages - 1; ++i) EXPECT_TRUE(m_queue->Send(Reply(1, 3)));
      EXPECT_FALSE(m_queue->Send(Reply(1, 4))) << "one past the bound";
    }
    EXPECT_TRUE(ClientDropped());
    EXPECT_FALSE(m_queue->Send(Reply(1, 5))) << "nothing is sent any more";
  }
}

}  // namespace
