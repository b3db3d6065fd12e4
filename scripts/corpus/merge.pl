# Merges a corpus run into DIR/metrics.txt, the file that oxu-compare reads,
# from the plan (DIR/list), the job logs, the runs, the fingerprints and the
# hosts that saw a job's bench hang or be killed (DIR/endings).
#
#   perl merge.pl DIR SHARDS SIGNALS HOST_FAILURES ENDINGS
#
# SHARDS is the shard count (empty without shards); SIGNALS the
# space-separated signals that end a job without a verdict on its snapshot
# (jobs.sh's interrupting_signals), HOST_FAILURES the statuses of a job that
# its host failed (jobs.sh's host_failures), ENDINGS the statuses of a job
# whose bench hung or was killed, one to confirm and one judged
# (jobs.sh's ending_to_confirm and ending_judged).
#
# For every planned snapshot, in plan order, an outcome line
#   snapshot=KEY outcome=ok|failed|could-not-run|unfinished run=runs/NNNNNN bytes=N|- sha256=HEX|-
#   exit=N|- signal=N|- error="JSON STRING"
# (one line; `error` holds the bench's report from its "Error:" line on, for
# a hang or a kill that is a verdict what happened ("timed out after N s",
# "ended by signal 9 (out of memory?)"), for a snapshot that could not run
# "could not run on HOST: CAUSE", or for a hang or a kill that is no verdict
# what happened on HOST and that no other host was there to confirm it, or
# that HOST failed its check afterwards; every "=" escaped as \u003d), then
# the header and metrics lines that its job printed, each tagged with the
# key: the bench's, or oxu-explore's lines when the corpus runs the explorer.
# A job that one of SIGNALS ended did not finish (jobs.sh forgets the same
# ones).
# An error ends it with a one-line report on stderr and a non-zero status.
#
# metrics.txt is whole or absent: the lines go to metrics.txt.partial,
# which is synced and then renamed over it; a failure, SIGINT, SIGTERM or
# SIGHUP removes metrics.txt.partial and leaves the previous metrics.txt.
# With OXU_TEST_STOP_BEFORE_RENAME set, the merge stops itself (SIGSTOP)
# just before the rename, for a test to end it there.
use strict;
use warnings;
use IO::Handle;
my ($out, $shards, $signals, $host_statuses, $ending_statuses) = @ARGV;
my %interrupting = map { $_ => 1 } split ' ', $signals;
my %host_failure = map { $_ => 1 } split ' ', $host_statuses;
my ($ending_to_confirm, $ending_judged) = split ' ', $ending_statuses;

# Exit status and signal of every logged job, by job log and job number.
my %logged;
opendir(my $listing, $out) or die "open $out: $!\n";
for my $name (sort readdir $listing) {
  next unless $name eq "joblog" || $name =~ /^joblog\.shard-\d+$/;
  open(my $log, "<", "$out/$name") or die "open $out/$name: $!\n";
  <$log>;
  while (my $line = <$log>) {
    chomp $line;
    my @fields = split /\t/, $line, -1;
    $logged{$name}{$fields[0]} = [$fields[6], $fields[7], $fields[1]] if @fields >= 8;
  }
}

sub first_line {
  my ($path) = @_;
  open(my $file, "<", $path) or return undef;
  my $line = <$file>;
  return undef unless defined $line;
  chomp $line;
  return $line;
}

sub slurp {
  my ($path) = @_;
  open(my $file, "<:raw", $path) or return "";
  local $/;
  my $text = <$file>;
  return defined $text ? $text : "";
}

# The bench report: from the first line that starts with "Error:" (or all of
# standard error), without trailing line feeds, at most 4096 bytes.
sub error_text {
  my ($text) = @_;
  $text = $1 if $text =~ /(?:\A|\n)(Error:.*)\z/s;
  $text =~ s/\n+\z//;
  $text = substr($text, 0, 4096) . "..." if length($text) > 4096;
  return $text;
}

# Why a job could not run: the job's own "replay-job:" line, else the first
# line on its standard error (ssh's), else its status.
sub host_cause {
  my ($text, $status) = @_;
  $text =~ s/\r//g;
  return $1 if $text =~ /^replay-job: (.*)$/m;
  return $1 if $text =~ /^\s*(\S.*?)\s*$/m;
  return "exit $status";
}

# What happened to a bench that hung or was killed: the job's last
# "replay-job:" line.
sub ending_cause {
  my ($text) = @_;
  $text =~ s/\r//g;
  my @causes = $text =~ /^replay-job: (.*)$/mg;
  return @causes ? $causes[-1] : "the bench hung or was killed";
}

# The hosts that saw the job's bench hang or be killed and passed their
# check afterwards (jobs.sh's DIR/endings/NNNNNN).
sub endings {
  my ($number) = @_;
  open(my $file, "<", "$out/endings/$number") or return ();
  return map { chomp; ($_ => 1) } <$file>;
}

# A JSON string literal that holds no "=".
sub json_string {
  my ($text) = @_;
  $text =~ s/([\\"])/\\$1/g;
  $text =~ s/\n/\\n/g;
  $text =~ s/\t/\\t/g;
  $text =~ s/\r/\\r/g;
  $text =~ s/([\x00-\x1f])/sprintf("\\u%04x", ord $1)/ge;
  $text =~ s/=/\\u003d/g;
  return "\"$text\"";
}

my $partial = "$out/metrics.txt.partial";
for my $signal (qw(INT TERM HUP)) {
  $SIG{$signal} = sub { unlink $partial; $SIG{$signal} = "DEFAULT"; kill $signal, $$; };
}
END { unlink $partial if defined $partial && -e $partial; }

open(my $plan, "<", "$out/list") or die "open $out/list: $!\n";
open(my $merged, ">:raw", $partial) or die "create $partial: $!\n";
while (my $row = <$plan>) {
  chomp $row;
  my ($number, $key) = split /\t/, $row;
  my $run = "$out/runs/$number";
  my ($outcome, $exit, $signal, $error) = ("unfinished", "-", "-", "");
  my $seq = first_line("$run/seq");
  # The fingerprint record: size, mtime, SHA-256 and, once the bench ended,
  # its exit status and signal (runs of earlier versions of the script have
  # none there: the job log's are the bench's).
  my $record = first_line("$out/fingerprints/$number");
  my @fingerprint = defined $record ? split(/ /, $record) : ();
  if (defined $seq && -f "$run/stdout") {
    my $log = $shards ? "joblog.shard-" . ($number % $shards) : "joblog";
    my $entry = $logged{$log}{$seq};
    if ($entry && !$interrupting{$entry->[1]}) {
      my ($status, $ended_by, $login) = @$entry;
      my $host = $login eq ":" ? "this machine" : $login;
      my $ending = $ended_by eq "0" && ($status eq $ending_to_confirm || $status eq $ending_judged);
      if ($host_failure{$status}) {
        $outcome = "could-not-run";
        $error = "could not run on $host: " . host_cause(slurp("$run/stderr"), $status);
      } elsif (@fingerprint == 3) {
        ($exit, $signal) = ($status, $ended_by);
      } elsif ($ending && @fingerprint >= 5) {
        # A verdict on this machine, or once its host and another passed
        # their check afterwards.
        my %endings = endings($number);
        $error = ending_cause(slurp("$run/stderr"));
        if ($status eq $ending_judged || ($endings{$login} && keys %endings > 1)) {
          ($exit, $signal) = @fingerprint[3, 4];
        } elsif ($endings{$login}) {
          $outcome = "could-not-run";
          $error .= " on $host; no other host to confirm it";
        } else {
          $outcome = "could-not-run";
          $error = "could not run on $host: $error, and the host failed its check afterwards";
        }
      } elsif (!$ending && ($status ne "0" || $ended_by ne "0")) {
        ($exit, $signal) = ($status, $ended_by);
      } elsif (!$ending && @fingerprint >= 5) {
        ($exit, $signal) = @fingerprint[3, 4];
      } else {
        $outcome = "could-not-run";
        $error = "could not run on $host: its results did not come back";
      }
      if ($outcome ne "could-not-run") {
        $outcome = ($exit eq "0" && $signal eq "0") ? "ok" : "failed";
        $error = error_text(slurp("$run/stderr")) if $outcome eq "failed" && $error eq "";
      }
    }
  }
  my ($bytes, $sha) = ("-", "-");
  if ($outcome ne "unfinished") {
    my ($size, $hash) = @fingerprint[0, 2];
    ($bytes, $sha) = ($size, $hash) if defined $hash && $size =~ /^\d+$/ && $hash =~ /^[0-9a-f]{64}$/;
  }
  print $merged "snapshot=$key outcome=$outcome run=runs/$number bytes=$bytes sha256=$sha exit=$exit",
    " signal=$signal error=", json_string($error), "\n";
  # The header names the snapshot as the bench saw it (on a host, a copy);
  # the merged file names it by its key. A job that could not run has no
  # result, whatever it printed before it was stopped.
  next if $outcome eq "could-not-run";
  for my $line (split /\n/, slurp("$run/stdout")) {
    if ($line =~ /^snapshot=.* (tiles=\d+ phases=\d+ warmup=\d+ iterations=\d+ repeatAware=(?:true|false))$/) {
      print $merged "snapshot=$key $1\n";
    } elsif ($line =~ /^phase=\d+ transfers=.* invariants=PASS$/ ||
             $line =~ /^phase=\d+ transfers=\d+ productionHorizonCycles=.* strategy=[a-z-]+$/) {
      print $merged "snapshot=$key $line\n";
    }
  }
}
$merged->flush() or die "write $partial: $!\n";
$merged->sync() or die "sync $partial: $!\n";
close($merged) or die "write $partial: $!\n";
kill "STOP", $$ if exists $ENV{OXU_TEST_STOP_BEFORE_RENAME};
rename($partial, "$out/metrics.txt") or die "rename $partial: $!\n";
