# Summarises a corpus run from DIR/metrics.txt and the logs of dropped hosts:
# counts, the hosts dropped with when and why, the snapshots that failed
# with their run folders and the first lines of their reports, those that
# could not run with the host and the cause, the ten
# phases with the largest gap to the endpoint bound relative to that bound
# (the only bound in the bench's lines) and the ten slowest phases (or, for
# a run of oxu-explore, every phase's production and best horizons, bound
# and gap closed, and the ten phases with the largest gap left between the
# explored best and the tighter lower bound), and what to run next. The
# status is 1, with the count on stderr, when a snapshot failed, could not
# run or did not finish.
#
#   perl summary.pl METRICS SHOWN NEXT NEVER_RAN KEPT [DROPPED_HOSTS...]
#
# NEVER_RAN lists the shards (comma-separated numbers) that never ran, of a
# run in shards whose shard count is known; empty otherwise. KEPT, for the
# summary of a run that has just run, is the number of results of earlier
# runs into the directory that it kept: the summary says how many ran now.
# Each DROPPED_HOSTS file (hosts.sh) holds a line per host dropped: time,
# host, when and cause, tab-separated; a file that is not there is skipped.
# SHOWN is the run's directory as the summary names it; NEXT says how the
# directory is run again: run (the command that started it), merge (a run
# summarised with --merge) or shards (array tasks).
use strict;
use warnings;
my ($metrics, $shown, $next, $never_ran, $kept, @dropped_logs) = @ARGV;
my (@snapshots, @phases);
my %count = (ok => 0, failed => 0, "could-not-run" => 0, unfinished => 0);
open(my $file, "<:raw", $metrics) or die "open $metrics: $!\n";
while (my $line = <$file>) {
  chomp $line;
  if ($line =~ /^snapshot=(.*) outcome=(ok|failed|could-not-run|unfinished) run=(\S+) bytes=\S+ sha256=\S+ exit=(\S+) signal=(\S+) error=(".*")$/) {
    my %snapshot = (key => $1, outcome => $2, run => $3, exit => $4, signal => $5);
    my $literal = $6;
    $snapshot{error} = decode($literal);
    push @snapshots, \%snapshot;
    $count{$snapshot{outcome}}++;
  } elsif ($line =~ /^snapshot=(.*) phase=(\d+) transfers=(\d+) (.*)$/) {
    my %value = (key => $1, phase => $2, transfers => $3);
    my $rest = $4;
    for my $field (split / /, $rest) {
      my ($name, $text) = split /=/, $field, 2;
      $value{$name} = $text;
    }
    push @phases, \%value;
  }
}

sub decode {
  my ($literal) = @_;
  $literal =~ s/^"//;
  $literal =~ s/"$//;
  my %simple = (n => "\n", t => "\t", r => "\r", b => "\b", f => "\f");
  $literal =~ s{\\(?:u([0-9a-fA-F]{4})|(.))}{
    defined $1 ? (hex($1) < 0x80 ? chr(hex $1) : "?") : (exists $simple{$2} ? $simple{$2} : $2)
  }ge;
  return $literal;
}

my $not_run = $count{"could-not-run"};
printf "snapshots: %d, run: %d, failed: %d, could not run: %d, unfinished: %d\n", scalar @snapshots,
  $count{ok} + $count{failed}, $count{failed}, $not_run, $count{unfinished};
printf "run now: %d, kept from earlier runs: %d\n", $count{ok} + $count{failed} - $kept, $kept if $kept ne "";
printf "phases: %d\n", scalar @phases;

# The hosts dropped, in the order they were.
my @dropped;
for my $log (@dropped_logs) {
  open(my $file, "<", $log) or next;
  while (my $line = <$file>) {
    chomp $line;
    my ($time, $host, $when, $cause) = split /\t/, $line, 4;
    push @dropped, "  $host: dropped $when at $time: $cause\n" if defined $cause;
  }
}
print "\ndropped hosts:\n", @dropped if @dropped;

if ($never_ran ne "") {
  my @shards = split /,/, $never_ran;
  printf "\nshards that never ran: %s\n", join(", ", @shards);
}

# Each failure with its run folder and the first lines of its report; each
# snapshot that could not run with its host and the cause.
my $report_lines = 6;
if ($count{failed} + $not_run + $count{unfinished} > 0) {
  print "\nfailures:\n";
  for my $snapshot (grep { $_->{outcome} ne "ok" } @snapshots) {
    if ($snapshot->{outcome} eq "unfinished") {
      print "  $snapshot->{key}  not finished\n";
      next;
    }
    if ($snapshot->{outcome} eq "could-not-run") {
      (my $cause = $snapshot->{error}) =~ s/([\x00-\x1f\x7f])/sprintf("\\x%02x", ord $1)/ge;
      print "  $snapshot->{key}  could not run  $shown/$snapshot->{run}\n    $cause\n";
      next;
    }
    my $status = $snapshot->{signal} ne "0" ? "killed by signal $snapshot->{signal}" : "exit $snapshot->{exit}";
    print "  $snapshot->{key}  $status  $shown/$snapshot->{run}\n";
    # Control characters other than tabs shown as escapes, not sent to the terminal.
    my @lines = grep { /\S/ } split /\n/, $snapshot->{error};
    s/([\x00-\x08\x0b-\x1f\x7f])/sprintf("\\x%02x", ord $1)/ge for @lines;
    print "    $_\n" for @lines[0 .. ($#lines < $report_lines - 1 ? $#lines : $report_lines - 1)];
    print "    ...\n" if @lines > $report_lines;
  }
}

# A corpus run of the explorer: every phase with its production and best
# horizons, the bound and the share of the gap between them that the search
# closed, then the whole corpus's.
# Whether a phase's line holds a number for every one of the keys.
sub has_numbers {
  my ($phase, @keys) = @_;
  return !grep { !defined $phase->{$_} || $phase->{$_} !~ /^[0-9]+(?:\.[0-9]+)?$/ } @keys;
}

my @explored =
  grep { has_numbers($_, qw(productionHorizonCycles bestHorizonCycles lowerBoundCycles gapClosedPercent)) } @phases;
if (@explored) {
  print "\nexplored phases (production, best, bound, gap closed):\n";
  my ($shortened, $saved, $gap) = (0, 0, 0);
  for my $phase (@explored) {
    my ($production, $best, $bound) = @$phase{qw(productionHorizonCycles bestHorizonCycles lowerBoundCycles)};
    my $strategy = defined $phase->{strategy} ? $phase->{strategy} : "?";
    printf "  %s phase %s: production %s, best %s (%s), bound %s, gap closed %s%%\n", $phase->{key},
      $phase->{phase}, $production, $best, $strategy, $bound, $phase->{gapClosedPercent};
    $shortened++ if $best < $production;
    $saved += $production - $best;
    $gap += $production - $bound;
  }
  printf "  all %d phases: %d shortened, %d of the %d cycles between production and bound closed (%.1f%%)\n",
    scalar @explored, $shortened, $saved, $gap, $gap > 0 ? 100 * $saved / $gap : 100;

  # Where the most is still unknown: the gap between the explored best and
  # the tighter bound (lowerBoundCycles), relative to the bound. A phase the
  # search proved optimal (best = bound) comes last.
  print "\nlargest gaps left (best - lower bound, relative to the bound):\n";
  my $left = sub {
    my ($phase) = @_;
    my $gap = $phase->{bestHorizonCycles} - $phase->{lowerBoundCycles};
    return $phase->{lowerBoundCycles} > 0 ? $gap / $phase->{lowerBoundCycles} : ($gap > 0 ? 1e300 : 0);
  };
  my @open = sort { $left->($b) <=> $left->($a) || $a->{key} cmp $b->{key} || $a->{phase} <=> $b->{phase} } @explored;
  for my $phase (@open[0 .. ($#open < 9 ? $#open : 9)]) {
    my ($best, $bound) = @$phase{qw(bestHorizonCycles lowerBoundCycles)};
    my $kind = defined $phase->{lowerBoundKind} ? " ($phase->{lowerBoundKind})" : "";
    printf "  %s phase %s: best %s, lower bound %s%s, gap left %d (%s)\n", $phase->{key}, $phase->{phase}, $best,
      $bound, $kind, $best - $bound, $bound > 0 ? sprintf("%.1f%% of the bound", 100 * ($best - $bound) / $bound) : "no bound";
  }
}

# The rankings take the phases whose lines hold every number they show.
my @ranked =
  grep { has_numbers($_, qw(horizonCycles endpointLowerBoundCycles lowerBoundGapCycles scheduleCodegenMedianMs)) }
  @phases;

# An explorer run has no bench lines to rank.
if (@ranked || !@explored) {
  # The bench's lines carry only the endpoint bound; an oxu-explore run of
  # the corpus ranks by the tighter bound.
  print "\nlargest gaps to the endpoint bound (gap / endpointLowerBoundCycles):\n";
  my $ratio = sub {
    my ($phase) = @_;
    my ($bound, $gap) = ($phase->{endpointLowerBoundCycles}, $phase->{lowerBoundGapCycles});
    return $bound > 0 ? $gap / $bound : ($gap > 0 ? 1e300 : 0);
  };
  my @gaps = sort { $ratio->($b) <=> $ratio->($a) || $a->{key} cmp $b->{key} || $a->{phase} <=> $b->{phase} } @ranked;
  for my $phase (@gaps[0 .. ($#gaps < 9 ? $#gaps : 9)]) {
    my $bound = $phase->{endpointLowerBoundCycles};
    printf "  %s phase %s: horizon %s, endpoint bound %s, gap %s (%s)\n", $phase->{key}, $phase->{phase},
      $phase->{horizonCycles}, $bound, $phase->{lowerBoundGapCycles},
      $bound > 0 ? sprintf("%.1f%% of the bound", 100 * $phase->{lowerBoundGapCycles} / $bound) : "no bound";
  }

  print "\nslowest phases (median ms of scheduling and code generation):\n";
  my @slowest = sort {
    $b->{scheduleCodegenMedianMs} <=> $a->{scheduleCodegenMedianMs} || $a->{key} cmp $b->{key} || $a->{phase} <=> $b->{phase}
  } @ranked;
  for my $phase (@slowest[0 .. ($#slowest < 9 ? $#slowest : 9)]) {
    printf "  %s phase %s: %s ms (%s transfers)\n", $phase->{key}, $phase->{phase},
      $phase->{scheduleCodegenMedianMs}, $phase->{transfers};
  }
}

print "\nmerged metrics: $metrics\n";

# What to run next: NEXT says how this directory is run again.
my %hint = (
  run => ["Run the same command with --retry-failed to run the failed snapshots again; a snapshot whose file changed since its run runs again by itself.",
          "Run the same command again to resume the run: the snapshots that could not run or did not finish run then."],
  merge => ["replay-corpus --retry-failed --out $shown runs the failed and unfinished snapshots again; a snapshot whose file changed since its run runs again by itself.",
           "Run the command that started the run again to resume it (or replay-corpus --retry-failed --out $shown)."],
  shards => ["Each shard run again with --retry-failed (replay-array.sbatch --retry-failed $shown) runs its failed snapshots again; a snapshot whose file changed since its run runs again by itself.",
             "Each shard run again (replay-array.sbatch $shown) resumes the run."],
);
if ($count{failed} + $not_run + $count{unfinished} > 0) {
  print "\n";
  print "$hint{$next}[0]\n" if $count{failed} > 0;
  print "$hint{$next}[1]\n" if $not_run + $count{unfinished} > 0;
  # "N of M snapshots failed, K could not run and U did not finish", naming
  # only the kinds there are.
  my @kinds = grep { $_->[0] > 0 }
    ([$count{failed}, "failed"], [$not_run, "could not run"], [$count{unfinished}, "did not finish"]);
  my @parts = map { "$_->[0] $_->[1]" } @kinds;
  $parts[0] = sprintf("%d of %d snapshots %s", $kinds[0][0], scalar @snapshots, $kinds[0][1]);
  my $report = @parts == 1 ? $parts[0] : join(", ", @parts[0 .. $#parts - 1]) . " and $parts[-1]";
  STDOUT->flush();
  print STDERR "Error: $report\n";
  exit 1;
}
