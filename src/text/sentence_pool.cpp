/*
 * Turns sentences into utterances on worker threads and hands the results to the caller in
 * sentence order. The caller publishes a batch under mutex_, workers claim indices through next_
 * and store results in jobs_, and the caller waits on ready_ for one job after another. Analysis
 * runs outside the lock, so the caller's sentences must stay alive and jobs_ must keep its size
 * until claimed jobs are done. There is room for one batch, so a second must not start while one
 * runs.
 */
#include "text/sentence_pool.h"

#include <new>

namespace quenda::text {

SentencePool::SentencePool(const Prosody& prosody, unsigned threads) : own_(prosody)
{
    // hardware_concurrency may return 0. The loop below then makes no workers, as for 1, and speak
    // does everything on the calling thread. A count of 4 gives three workers beside the caller.
    if (threads == 0) {
        threads = std::thread::hardware_concurrency();
        if (threads > 8)
            threads = 8;
    }
    // Every front end is made here, on one thread: the front end's shared
    // tables are set up by the first and only read afterwards.
    for (unsigned i = 1; i < threads; ++i)
        front_ends_.push_back(std::make_unique<FrontEnd>(prosody));
    for (auto& f : front_ends_)
        threads_.emplace_back(&SentencePool::work, this, f.get());
}

SentencePool::~SentencePool()
{
    {
        // Setting the flag under the lock keeps a worker that has just tested its condition from
        // going to sleep and missing the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void SentencePool::work(FrontEnd* front_end)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || (batch_ != nullptr && next_ < end_); });
        if (stopping_)
            return;
        size_t i = next_++;
        const Sentence& sentence = (*batch_)[i];
        lock.unlock();
        Utterance u;
        bool ok = false;
        bool out_of_memory = false;
        try {
            ok = front_end->utterance(sentence, u);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
        lock.lock();
        jobs_[i].utterance = std::move(u);
        jobs_[i].ok = ok;
        jobs_[i].out_of_memory = out_of_memory;
        jobs_[i].done = true;
        ready_.notify_all();
    }
}

bool SentencePool::speak(std::string_view text, const UtteranceFn& each)
{
    // A sentence with nothing to say is passed over and counts as a wish to go on.
    return speak(own_.split(text), [&](std::size_t, const Utterance* u) { return u == nullptr || each(*u); });
}

bool SentencePool::speak(const std::vector<Sentence>& sentences, const SentenceFn& each)
{
    if (sentences.size() <= 1 || threads_.empty()) {
        Utterance u;
        for (std::size_t i = 0; i < sentences.size(); ++i) {
            if (!each(i, own_.utterance(sentences[i], u) ? &u : nullptr))
                return false;
        }
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.assign(sentences.size(), Job{});
        next_ = 0;
        end_ = jobs_.size();
        batch_ = &sentences;
    }
    wake_.notify_all();
    bool go_on = true;
    bool out_of_memory = false;
    for (size_t i = 0; i < sentences.size(); ++i) {
        Utterance u;
        bool ok;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The caller only waits: it has the sentences before this one to
            // speak, while the workers analyse those after it.
            ready_.wait(lock, [&] { return jobs_[i].done; });
            u = std::move(jobs_[i].utterance);
            ok = jobs_[i].ok;
            out_of_memory = jobs_[i].out_of_memory;
        }
        if (out_of_memory || !each(i, ok ? &u : nullptr)) {
            go_on = false;
            // Nothing more is handed out; what is running finishes.
            std::lock_guard<std::mutex> lock(mutex_);
            // With ten sentences and next_ at 5, end_ becomes 5 and jobs 5 to 9 are never started.
            end_ = next_;
            break;
        }
    }
    {
        // Waits for the jobs still running: they use this batch.
        std::unique_lock<std::mutex> lock(mutex_);
        if (!go_on) {
            for (size_t i = 0; i < jobs_.size(); ++i) {
                if (i < next_)
                    ready_.wait(lock, [&] { return jobs_[i].done; });
            }
        }
        batch_ = nullptr;
        jobs_.clear();
        next_ = 0;
        end_ = 0;
    }
    // Thrown only after the batch is cleared, when no worker refers to the caller's sentences any
    // more.
    if (out_of_memory)
        throw std::bad_alloc();
    return go_on;
}

}  // namespace quenda::text
