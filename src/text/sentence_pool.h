// Makes the utterances of many sentences on several threads, each thread
// with a front end of its own, and hands them back in order on the calling
// thread as they become ready: a long text is spoken while later sentences
// are still being analysed.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "text/front_end.h"

namespace quenda::text {

class SentencePool {
public:
    // threads 0: one per processor, at most 8. The front end of the calling
    // thread serves batches of one sentence, which need no other thread.
    SentencePool(const Prosody& prosody, unsigned threads = 0);
    ~SentencePool();
    SentencePool(const SentencePool&) = delete;
    SentencePool& operator=(const SentencePool&) = delete;

    // Splits the text and calls each with the utterance of every sentence, in
    // order, on this thread. Returns false when each stopped it.
    bool speak(std::string_view text, const UtteranceFn& each);

    // Calls each with the index of every sentence, in order, on this thread,
    // and its utterance, or null when it has nothing to say. Returns false
    // when each stopped it. Throws std::bad_alloc when a worker ran out of
    // memory.
    using SentenceFn = std::function<bool(std::size_t index, const Utterance* utterance)>;
    bool speak(const std::vector<Sentence>& sentences, const SentenceFn& each);

    // The front end of the calling thread, which splits the texts.
    FrontEnd& splitter() { return own_; }

private:
    struct Job {
        Utterance utterance;
        bool ok = false;
        bool done = false;
        bool out_of_memory = false;
    };
    void work(FrontEnd* front_end);

    FrontEnd own_;
    std::vector<std::unique_ptr<FrontEnd>> front_ends_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;   // workers: a batch is there, or the end
    std::condition_variable ready_;  // the caller: a job is done
    const std::vector<Sentence>* batch_ = nullptr;
    std::vector<Job> jobs_;
    size_t next_ = 0;  // the next job to hand out
    size_t end_ = 0;   // jobs from here on are not handed out
    bool stopping_ = false;
};

}  // namespace quenda::text
