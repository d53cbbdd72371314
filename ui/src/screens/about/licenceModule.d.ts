// The licences data module that the page build generates from what Kavo ships.
declare module 'virtual:kavo-licences' {
  const data: import('./licences').LicenceData;
  export default data;
}
