-- Two more events of tickets.log: unsent (the print of the sending line
-- before it certainly reached no printer; detail original, reprint or void,
-- job why) and from (kestavo-ticket asked to print from this ticket on after
-- the paper was checked; detail why).
ALTER TABLE kestavo.ticket_events DROP CONSTRAINT ticket_events_event_check;
ALTER TABLE kestavo.ticket_events ADD CONSTRAINT ticket_events_event_check
    CHECK (event IN ('void', 'reprint', 'sending', 'printed', 'unsent', 'from'));
