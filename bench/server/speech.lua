-- wrk script: every request asks quenda-server for one sentence.
-- wrk -t4 -c16 -d20s -s bench/server/speech.lua http://127.0.0.1:PORT/v1/audio/speech
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = os.getenv("QUENDA_BENCH_BODY") or
  '{"input": "The quick brown fox jumps over the lazy dog.", "response_format": "wav"}'

local failed = 0
response = function(status, headers, body)
  if status ~= 200 then failed = failed + 1 end
end
