-- 004_chain.sql - each record's hash in its journal's chain, so that the
-- office is the journal's witness: a record it holds is held with its
-- hash, and a journal that later shows another hash for it, or that no
-- longer holds records the office has seen (its last lines cut off, an
-- older copy put back), is a conflict kept apart, never written over.
--
-- NULL where the journal was begun before the chain (its records carry no
-- hash).
ALTER TABLE kestavo.lots ADD COLUMN hash text CHECK (hash ~ '^[0-9a-f]{64}$');
ALTER TABLE kestavo.ticket_events ADD COLUMN hash text CHECK (hash ~ '^[0-9a-f]{64}$');
ALTER TABLE kestavo.zero_checks ADD COLUMN hash text CHECK (hash ~ '^[0-9a-f]{64}$');
